# The current terminal with its local setting row, the exchange journal and the reply dispatch.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/current_terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/journal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch_awaiting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch_results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch_install.cpp)
