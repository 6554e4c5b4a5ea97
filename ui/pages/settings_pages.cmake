# The settings menu and the pages it opens itself: connection and method, preferences, whitelist.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/settings_page_look.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_menu_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preferences_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whitelist_manager_page.cpp)
