# The settings object CRetailerSettingManager and its flat family: discovery for a host without
# the selection window, the service listing, the connection method, remembered routes and rules,
# the whitelist.
target_sources(tb_core PRIVATE
  retailer_setting_manager.cpp flat_settings.cpp settings_discovery.cpp service_listing.cpp
  remember_settings.cpp whitelist_settings.cpp)
tb_exports(settings-exports.txt)
