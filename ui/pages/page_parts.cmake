# What several pages share, and the pages one group opens from another's.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/drag_scrolled_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_list_row.cpp)
