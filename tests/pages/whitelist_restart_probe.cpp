// The second process of the whitelist page's restart test: started on the host folder that the
// page saved to, it reads the settings as a new process does and exits 0 when they allow SN-1
// and not SN-2 with the whitelist switched on.
//   whitelist_restart_probe HOST_FOLDER
#include <stdlib.h>

#include "store/device_whitelist.h"
#include "store/setting_options.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  setenv("TALLYBROOK_HOST_DIR", argv[1], 1);
  LoadSettingOptions();
  LoadDeviceAccessList();
  return g_settingOption.allowDeviceList && IsDeviceAllowed("SN-1") && !IsDeviceAllowed("SN-2") ? 0 : 1;
}
