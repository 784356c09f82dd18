# The program's build-time settings live in one generated translation unit, so a second
# program with other values (a test build pointed at a local service, say) costs one file.
#   stashwell_build_config(TARGET name [SERVICE_ORIGIN ...] [APPLICATION_IDENTIFIER ...]
#                          [SUPABASE_DOMAIN ...] [POLAR_DOMAIN ...])
# makes an object library `name` holding the values; link it into exactly one executable.
function(stashwell_build_config)
  cmake_parse_arguments(C "" "TARGET;SERVICE_ORIGIN;APPLICATION_IDENTIFIER;SUPABASE_DOMAIN;POLAR_DOMAIN" "" ${ARGN})
  foreach(v SERVICE_ORIGIN APPLICATION_IDENTIFIER SUPABASE_DOMAIN POLAR_DOMAIN)
    if(NOT DEFINED C_${v})
      set(C_${v} "${${v}}")
    endif()
  endforeach()
  # SERVICE_DOMAIN: the origin's host without its leading "www.".
  string(REGEX REPLACE "^[A-Za-z][A-Za-z0-9+.-]*://" "" host "${C_SERVICE_ORIGIN}")
  string(REGEX REPLACE "[:/].*$" "" host "${host}")
  string(REGEX REPLACE "^www\\." "" C_SERVICE_DOMAIN "${host}")
  set(SERVICE_ORIGIN "${C_SERVICE_ORIGIN}")
  set(SERVICE_DOMAIN "${C_SERVICE_DOMAIN}")
  set(APPLICATION_IDENTIFIER "${C_APPLICATION_IDENTIFIER}")
  set(SUPABASE_DOMAIN "${C_SUPABASE_DOMAIN}")
  set(POLAR_DOMAIN "${C_POLAR_DOMAIN}")
  set(out "${CMAKE_BINARY_DIR}/generated/${C_TARGET}.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/src/config/build_config.cpp.in" "${out}" @ONLY)
  add_library(${C_TARGET} OBJECT "${out}")
  target_include_directories(${C_TARGET} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()
