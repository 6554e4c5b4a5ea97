# The remember pages: services manager, remember mode, preferred terminal, category and remember
# option, with what they share.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/category_display_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preferred_terminal_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/radio_list_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remember_choices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remember_mode_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remember_option_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_page_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services_manager_page.cpp)
