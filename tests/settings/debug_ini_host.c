/* A host program in plain C that names every route itself and never reaches the terminal choice:
 * Debug.ini still switches logging on, read at its first request object or its first settings
 * call. Arguments: the library, the folder to make the host folder in, and "request" or
 * "settings". In the settings run Debug.ini is removed again right after the settings call, so
 * only a read at that call can have switched logging on. */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include "c_host.h"
#include "tallybrook/tallybrook.h"

#define DEBUG_INI_FUNCTIONS(X)                                                         \
  X(CreateRetailerSettingManager) X(DestroyRetailerSettingManager)                     \
  X(RetailerSettingManager_stopDiscoverServices) X(CreatePreAuth) X(DestroyPreAuth)
DEBUG_INI_FUNCTIONS(C_HOST_DECLARE_POINTER)

static void WriteDebugIni(const char* folder) {
  char path[4200];
  snprintf(path, sizeof path, "%s/Debug.ini", folder);
  FILE* file = fopen(path, "w");
  CHECK(file != NULL);
  if (file == NULL) return;
  fputs("[LOG]\nDebug=1\n", file);
  fclose(file);
}

/* Whether a daily log in the current folder holds text. */
static int LogHolds(const char* text) {
  DIR* folder = opendir(".");
  if (folder == NULL) return 0;
  int found = 0;
  for (struct dirent* entry; !found && (entry = readdir(folder)) != NULL;) {
    if (strncmp(entry->d_name, "Log", 3) != 0) continue;
    FILE* file = fopen(entry->d_name, "r");
    if (file == NULL) continue;
    char line[1024];
    while (!found && fgets(line, sizeof line, file) != NULL) found = strstr(line, text) != NULL;
    fclose(file);
  }
  closedir(folder);
  return found;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s LIBRARY WORK_FOLDER request|settings\n", argv[0]);
    return 2;
  }
  const int settingsFirst = strcmp(argv[3], "settings") == 0;
  char folder[4096];
  void* library = LoadLibraryInFreshFolder(argc, argv, "debug_ini_host", folder, sizeof folder);
  if (library == NULL) return 2;
  int missing = 0;
#define LOOK_UP(name) C_HOST_LOOK_UP(library, name, &missing)
  DEBUG_INI_FUNCTIONS(LOOK_UP)
#undef LOOK_UP
  if (missing != 0) return 1;
  if (chdir(folder) != 0) return 2;  /* the daily log goes to the current folder */
  WriteDebugIni(folder);

  if (settingsFirst) {
    CRetailerSettingManager* settings = pCreateRetailerSettingManager();
    CHECK(settings != NULL);
    pRetailerSettingManager_stopDiscoverServices(settings);
    pDestroyRetailerSettingManager(settings);
    CHECK(unlink("Debug.ini") == 0);
  }
  CPreAuth* request = pCreatePreAuth();  /* its construction is logged while logging is on */
  CHECK(request != NULL);
  pDestroyPreAuth(request);
  CHECK(LogHolds("CPreAuth"));

  if (g_failures != 0) {
    fprintf(stderr, "%d checks failed\n", g_failures);
    return 1;
  }
  return 0;
}
