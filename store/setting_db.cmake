# CSettingDB and what lives in VentraSetting.db: remember rules, setting options, the device
# whitelist with its in-memory image, and the local setting row.
target_sources(tb_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/setting_db.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remember_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_whitelist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setting_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_setting_row.cpp)
