# Transports: serial frames, the serial port with its receive thread, the frame link, the USB
# serial port list (with the pseudo-terminals that stand in for USB ports), the HTTP link and
# SendAndRecvMessage.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/serial_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_reassembler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulated_serial_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_cutter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_timeout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/send_and_recv.cpp)
tb_exports(link-exports.txt)
