# The remember pages: services manager, remember mode, preferred terminal, category and remember
# option. The flows run on the headless backend here and through XTest under Xvfb; their frames
# go to build/artifacts/.
add_library(tb_servicepagesflow STATIC
  ${CMAKE_CURRENT_LIST_DIR}/service_pages_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_page_flows.cpp)
target_include_directories(tb_servicepagesflow PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tb_servicepagesflow PUBLIC tb_core tb_testsupport GTest::gtest)

tb_add_test(NAME service_pages_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/service_pages_test.cpp ${CMAKE_SOURCE_DIR}/tests/window/headless_backend.cpp
  LABELS ui THREADS LIBS tb_servicepagesflow
  TIMEOUT 300)

add_executable(service_pages_x11_tests ${CMAKE_CURRENT_LIST_DIR}/service_pages_x11_test.cpp)
target_link_libraries(service_pages_x11_tests PRIVATE tb_servicepagesflow tb_x11input GTest::gtest_main)
add_test(NAME service_pages_x11_tests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/x11/run_with_xvfb.sh $<TARGET_FILE:service_pages_x11_tests>)
set_tests_properties(service_pages_x11_tests PROPERTIES LABELS "x11;ui;threads" TIMEOUT 300
  ENVIRONMENT "TALLYBROOK_SOURCE_DIR=${CMAKE_SOURCE_DIR};TALLYBROOK_BINARY_DIR=${CMAKE_BINARY_DIR}")
