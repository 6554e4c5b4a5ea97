# What the pages share: the drag-scrolled list.
tb_add_test(NAME page_parts_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/drag_scrolled_list_test.cpp LABELS ui)
