# The selection window: its lifecycle, terminal lists and radar layout, frame, mouse, Discovery
# thread, the hooks of its pages, and its installation as the terminal choice's window; and the
# template handed to discovery's hidden device-notification window at loading.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/terminal_radar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection_window_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection_window_mouse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/radar_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/discovery_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection_window_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_change_template.cpp)
