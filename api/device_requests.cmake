# Display (with its parameter object), print, message transmission and NFC tag, with their flat
# families and the display content they share.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/action_message_param.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flat_device_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nfc_tag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transmission.cpp)
tb_exports(device-requests-exports.txt)
