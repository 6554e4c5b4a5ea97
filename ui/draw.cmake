# Drawing helpers, page look and the owner-drawn page pattern shared by the selection window and
# its pages.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/draw_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/owner_drawn_page.cpp)
