# The exported database and maintenance functions of both stores (C linkage).
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/exports_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports_terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maintenance.cpp)
tb_exports(store-exports.txt)
