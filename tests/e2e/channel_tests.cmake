# The command channel end to end (included by this folder's CMakeLists.txt, in the GUI
# build only): the program against the stand-in service, and the local front end on
# the GTK backend with the program's own grants.
add_test(NAME e2e_channel
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/channel_test.py
          $<TARGET_FILE:stashwell-e2e> ${STASHWELL_E2E_PORT})
set_tests_properties(e2e_channel PROPERTIES LABELS e2e RESOURCE_LOCK stashwell_e2e_port TIMEOUT 300)

stashwell_page_api_beside(${CMAKE_CURRENT_BINARY_DIR})
stashwell_test(NAME channel_local_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/channel_local_test.cpp
  LIBS stashwell_shell stashwell_context stashwell_assets stashwell_window_state stashwell_default_config
  LABELS e2e)

# A flood of requests from the service's own page; the sanitizer build runs it too
# (label "flood"), with fewer runs.
if(STASHWELL_SANITIZE)
  set(flood_runs 1)
else()
  set(flood_runs 3)
endif()
add_test(NAME e2e_flood
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/flood_test.py
          $<TARGET_FILE:stashwell-e2e> ${STASHWELL_E2E_PORT} ${flood_runs})
set_tests_properties(e2e_flood PROPERTIES LABELS "e2e;flood" RESOURCE_LOCK stashwell_e2e_port TIMEOUT 600)

# What a page's document has in the program: events by document, what a page made given
# back when it leaves, a long address under load and SIGTERM in it.
add_test(NAME e2e_documents
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/documents_test.py
          $<TARGET_FILE:stashwell-e2e> ${STASHWELL_E2E_PORT})
set_tests_properties(e2e_documents PROPERTIES LABELS e2e RESOURCE_LOCK stashwell_e2e_port TIMEOUT 300)
