# USB discovery (the monitor, the answers of USB terminals), the hidden device-notification
# window and the find-device request.
target_sources(tb_core PRIVATE
  serial_port_monitor.cpp monitor_thread.cpp usb_discover_message.cpp device_change_window.cpp find_device.cpp)
