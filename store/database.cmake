# Database files and the access core shared by both databases.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wal_checkpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_material.cpp)
