# The settings menu and the pages it opens: headless with injected input, and on an X server with
# XTest input, each page's frame there kept in build/artifacts/ and compared with its headless
# render. LAN discovery, which the window starts when the pages return, runs on 127.0.95.0/24.
tb_add_test(NAME settings_pages_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_pages_test.cpp ${CMAKE_CURRENT_LIST_DIR}/settings_flow.cpp
          ${CMAKE_SOURCE_DIR}/tests/window/headless_backend.cpp
  LABELS ui THREADS LIBS tb_pagetest
  TIMEOUT 300)

add_executable(settings_pages_x11_tests ${CMAKE_CURRENT_LIST_DIR}/settings_pages_x11_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_flow.cpp)
target_link_libraries(settings_pages_x11_tests PRIVATE tb_pagetest tb_x11input GTest::gtest_main)
add_test(NAME settings_pages_x11_tests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/x11/run_with_xvfb.sh $<TARGET_FILE:settings_pages_x11_tests>)
set_tests_properties(settings_pages_x11_tests PROPERTIES LABELS "x11;ui;threads" TIMEOUT 300
  ENVIRONMENT "TALLYBROOK_SOURCE_DIR=${CMAKE_SOURCE_DIR};TALLYBROOK_BINARY_DIR=${CMAKE_BINARY_DIR}")

# The whitelist page's restart test starts this program as the new process.
add_executable(whitelist_restart_probe ${CMAKE_CURRENT_LIST_DIR}/whitelist_restart_probe.cpp)
target_link_libraries(whitelist_restart_probe PRIVATE tb_core)
add_dependencies(settings_pages_tests whitelist_restart_probe)
target_compile_definitions(settings_pages_tests PRIVATE
  TB_WHITELIST_RESTART_PROBE="$<TARGET_FILE:whitelist_restart_probe>")
