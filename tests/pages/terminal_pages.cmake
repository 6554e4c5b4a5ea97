# The terminal detail and alias pages and the pairing-code dialog on the headless backend; the
# detail page's find-device request goes to the simulated terminal on 127.0.96.2, pairing through
# the window to the one on 127.0.97.2. Screenshots of the pages go to build/artifacts/.
add_library(tb_pagetest STATIC
  ${CMAKE_CURRENT_LIST_DIR}/page_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_pages_fixture.cpp)
target_include_directories(tb_pagetest PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/window)
target_link_libraries(tb_pagetest PUBLIC tb_windowtest tb_linktest)

tb_add_test(NAME terminal_pages_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_detail_page_test.cpp ${CMAKE_SOURCE_DIR}/tests/window/headless_backend.cpp
  LABELS ui integration THREADS LIBS tb_pagetest
  TIMEOUT 300)

tb_add_test(NAME pairing_code_dialog_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pairing_code_dialog_test.cpp ${CMAKE_SOURCE_DIR}/tests/window/headless_backend.cpp
  LABELS ui integration THREADS LIBS tb_pagetest tb_pairingtest tb_discoverytest
  TIMEOUT 300)

# The window's menus and the terminal pages end to end: headless with injected input, and on an
# X server with XTest (the flows are shared). Both start library threads.
add_library(tb_pageflow STATIC ${CMAKE_CURRENT_LIST_DIR}/terminal_pages_flow.cpp)
target_link_libraries(tb_pageflow PUBLIC tb_pagetest)

tb_add_test(NAME terminal_pages_flow_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_pages_flow_test.cpp ${CMAKE_SOURCE_DIR}/tests/window/headless_backend.cpp
  LABELS ui integration THREADS LIBS tb_pageflow
  TIMEOUT 300)

add_executable(terminal_pages_x11_tests ${CMAKE_CURRENT_LIST_DIR}/terminal_pages_x11_test.cpp)
target_link_libraries(terminal_pages_x11_tests PRIVATE tb_pageflow tb_x11input GTest::gtest_main)
add_test(NAME terminal_pages_x11_tests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/x11/run_with_xvfb.sh $<TARGET_FILE:terminal_pages_x11_tests>)
set_tests_properties(terminal_pages_x11_tests PROPERTIES LABELS "x11;integration;threads" TIMEOUT 300
  ENVIRONMENT "TALLYBROOK_SOURCE_DIR=${CMAKE_SOURCE_DIR};TALLYBROOK_BINARY_DIR=${CMAKE_BINARY_DIR}")
