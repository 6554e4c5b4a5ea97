# The window layer: windows, thread queues, timers, modal loops, the X11 and headless backends,
# the standard dialogs and the Cairo/Pango canvas.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend_headless.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend_x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog.cpp)
