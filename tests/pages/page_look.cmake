# Every page's look on an X server, checked from its pixels against the page's own layout; the
# frames go to build/artifacts/look_*.png.
add_executable(page_look_x11_tests ${CMAKE_CURRENT_LIST_DIR}/page_look_x11_test.cpp)
target_link_libraries(page_look_x11_tests PRIVATE tb_pagetest GTest::gtest_main)
add_test(NAME page_look_x11_tests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/x11/run_with_xvfb.sh $<TARGET_FILE:page_look_x11_tests>)
set_tests_properties(page_look_x11_tests PROPERTIES LABELS "x11;ui;threads" TIMEOUT 300
  ENVIRONMENT "TALLYBROOK_SOURCE_DIR=${CMAKE_SOURCE_DIR};TALLYBROOK_BINARY_DIR=${CMAKE_BINARY_DIR}")
