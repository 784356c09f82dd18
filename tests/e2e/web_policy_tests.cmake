# What pages can and cannot do with the window shell around the web view (included by
# this folder's CMakeLists.txt, in the GUI build only): the program against the stand-in
# service and an origin of no grants.
add_test(NAME e2e_web_policy
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web_policy_test.py
          $<TARGET_FILE:stashwell-e2e> ${STASHWELL_E2E_PORT} ${APPLICATION_IDENTIFIER})
set_tests_properties(e2e_web_policy PROPERTIES LABELS e2e RESOURCE_LOCK stashwell_e2e_port TIMEOUT 300)

# The local front end, with its own grants, against a page of another origin and a web
# process that keeps dying.
stashwell_test(NAME local_content_policy_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/local_content_policy_test.cpp
  LIBS stashwell_shell stashwell_context stashwell_assets stashwell_window_state stashwell_default_config
  LABELS e2e)
