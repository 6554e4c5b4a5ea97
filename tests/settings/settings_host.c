/* A host program in plain C against the public header only: loads libTallybrook.so with dlopen,
 * looks up the 20 functions of the settings family and calls each with a null handle, which must
 * give false and change nothing: no settings file is made, no thread is started and no callback
 * is called. Then one real object shows that the same calls reach the settings.
 * Arguments: the library, and the folder to make the host folder in. */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "c_host.h"
#include "tallybrook/tallybrook.h"

/* The family, each through a pointer of its declared type, looked up by name. */
#define SETTINGS_FUNCTIONS(X)                                                                              \
  X(CreateRetailerSettingManager) X(DestroyRetailerSettingManager)                                         \
  X(RetailerSettingManager_startDiscoverServices) X(RetailerSettingManager_stopDiscoverServices)           \
  X(RetailerSettingManager_showAllService) X(RetailerSettingManager_enableConnectMethod)                   \
  X(RetailerSettingManager_terminal) X(RetailerSettingManager_serviceIdSNDestination)                      \
  X(RetailerSettingManager_serviceDestination) X(RetailerSettingManager_terminalOnLan)                     \
  X(RetailerSettingManager_terminalOnUsb) X(RetailerSettingManager_terminalOnUart)                         \
  X(RetailerSettingManager_terminalOnBluetooth) X(RetailerSettingManager_terminalTargetByType)             \
  X(RetailerSettingManager_chooseRememberStrategy) X(RetailerSettingManager_clearRememberOption)           \
  X(RetailerSettingManager_clearRememberOptionBySerivceType)                                               \
  X(RetailerSettingManager_clearRememberOptionBySerivceCategory) X(RetailerSettingManager_deviceAcessList) \
  X(RetailerSettingManager_deviceAcessList2)

SETTINGS_FUNCTIONS(C_HOST_DECLARE_POINTER)

/* The number of the family's functions found. */
static int LoadFunctions(void* library) {
  int missing = 0, listed = 0;
#define LOOK_UP(name) C_HOST_LOOK_UP(library, name, &missing) ++listed;
  SETTINGS_FUNCTIONS(LOOK_UP)
#undef LOOK_UP
  return listed - missing;
}

static int g_callbacks = 0;
static void OnTerminals(ST_DiscoverDeviceInfo* devices, int* count) {
  (void)devices;
  (void)count;
  ++g_callbacks;
}
static void OnServices(ST_TerminalServiceInfo* services, int* count) {
  (void)services;
  (void)count;
  ++g_callbacks;
}

static int ThreadCount(void) {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == NULL) return -1;
  for (struct dirent* entry; (entry = readdir(tasks)) != NULL;)
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

/* Every function but create and destroy, with a null handle and arguments that would otherwise be
 * taken. */
static int CallEachWithANullHandle(void) {
  const ST_DiscoverDeviceInfo_Callback_Func terminals = {OnTerminals};
  const ST_TerminalServiceInfo_Callback_Func services = {OnServices};
  WhiteDeviceInfo entries[TALLYBROOK_WHITELIST_ARRAY_SIZE];
  memset(entries, 0, sizeof entries);
  strcpy(entries[0].sn, "SN-1");
  const bool results[] = {
      pRetailerSettingManager_startDiscoverServices(NULL, terminals),
      pRetailerSettingManager_stopDiscoverServices(NULL),
      pRetailerSettingManager_showAllService(NULL, services),
      pRetailerSettingManager_enableConnectMethod(NULL, CONNECTION_METHOD_USB),
      pRetailerSettingManager_terminal(NULL, "SN-1"),
      pRetailerSettingManager_serviceIdSNDestination(NULL, "svc", "SN-1"),
      pRetailerSettingManager_serviceDestination(NULL, "svc"),
      pRetailerSettingManager_terminalOnLan(NULL, "192.0.2.7", "8080"),
      pRetailerSettingManager_terminalOnUsb(NULL, "ttyUSB0"),
      pRetailerSettingManager_terminalOnUart(NULL, "ttyS0"),
      pRetailerSettingManager_terminalOnBluetooth(NULL, "00:11:22:33:44:55"),
      pRetailerSettingManager_terminalTargetByType(NULL, "Purchase", "SN-1"),
      pRetailerSettingManager_chooseRememberStrategy(NULL, "1"),
      pRetailerSettingManager_clearRememberOption(NULL, "SN-1"),
      pRetailerSettingManager_clearRememberOptionBySerivceType(NULL, SERVICE_TYPE_PURCHASE),
      pRetailerSettingManager_clearRememberOptionBySerivceCategory(NULL, SERVICE_CATEGORY_DEVICE),
      pRetailerSettingManager_deviceAcessList(NULL, entries, 1),
      pRetailerSettingManager_deviceAcessList2(NULL, entries, 1),
  };
  int called = 0;
  for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i, ++called) {
    if (results[i]) fprintf(stderr, "function %zu of the list accepted a null handle\n", i + 1);
    CHECK(!results[i]);
  }
  pDestroyRetailerSettingManager(NULL);
  return called + 2;  /* with create (below) and destroy */
}

/* The stored value of a setting key, or "(none)". */
static void StoredSetting(const char* folder, const char* key, char* value, size_t size) {
  char path[4200];
  snprintf(path, sizeof path, "%s/VentraSetting.db", folder);
  snprintf(value, size, "(none)");
  sqlite3* db = NULL;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, NULL) == SQLITE_OK) {
    sqlite3_stmt* statement = NULL;
    if (sqlite3_prepare_v2(db, "SELECT value FROM setting WHERE \"key\" = ?;", -1, &statement, NULL) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
      if (sqlite3_step(statement) == SQLITE_ROW) snprintf(value, size, "%s", sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

int main(int argc, char** argv) {
  char folder[4096];
  void* library = LoadLibraryInFreshFolder(argc, argv, "settings_host", folder, sizeof folder);
  if (library == NULL) return 2;
  if (LoadFunctions(library) != 20) return 1;

  const int threads = ThreadCount();
  const int checked = CallEachWithANullHandle();
  CHECK(checked == 20);
  CHECK(g_callbacks == 0);
  CHECK(ThreadCount() == threads);
  char settingsFile[4200];
  snprintf(settingsFile, sizeof settingsFile, "%s/VentraSetting.db", folder);
  CHECK(access(settingsFile, F_OK) != 0);  /* nothing was stored: the settings file was never made */

  CRetailerSettingManager* settings = pCreateRetailerSettingManager();
  CHECK(settings != NULL);
  CHECK(pRetailerSettingManager_terminalOnUsb(settings, "ttyUSB0"));
  CHECK(!pRetailerSettingManager_serviceDestination(settings, ""));
  char value[128];
  StoredSetting(folder, "REMEMBER_USB_ADDRESS_PORT", value, sizeof value);
  CHECK(strcmp(value, "ttyUSB0") == 0);
  StoredSetting(folder, "REMEMBER_SERVICE", value, sizeof value);
  CHECK(strcmp(value, "(none)") == 0);
  pDestroyRetailerSettingManager(settings);

  /* The library stays loaded: its database connections live as long as the process. */
  if (g_failures != 0) {
    fprintf(stderr, "%d checks failed\n", g_failures);
    return 1;
  }
  printf("all %d settings functions refused a null handle in %s\n", checked, folder);
  return 0;
}
