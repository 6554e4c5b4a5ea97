# The terminal database: journal rows, terminals, pairing state, keys, channels and services.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/service_category.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_switches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_db.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_keys.cpp)
