# The terminal detail and alias pages and the pairing-code dialog.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/utf8_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alias_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_detail_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_detail_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/find_device_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pairing_code_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_pages.cpp)
