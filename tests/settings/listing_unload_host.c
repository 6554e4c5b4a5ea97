/* A host program in plain C: a service listing still running when the host unloads the library.
 * The listing calls the host back after a pause; unloading must wait for it, so that no thread
 * runs the library's code once it is unmapped. Arguments: the library, and the folder to make
 * the host folder in. */
#define _POSIX_C_SOURCE 200809L

#include <time.h>

#include "c_host.h"
#include "tallybrook/tallybrook.h"

#define LISTING_FUNCTIONS(X)                                                                      \
  X(CreateRetailerSettingManager) X(DestroyRetailerSettingManager) X(RetailerSettingManager_showAllService) \
  X(InsertTerminalService)
LISTING_FUNCTIONS(C_HOST_DECLARE_POINTER)

static volatile int g_listingReturned = 0;  /* set by the listing's thread, read after it is joined */

static void OnServices(ST_TerminalServiceInfo* services, int* count) {
  (void)services;
  (void)count;
  struct timespec pause = {0, 300 * 1000000L};
  nanosleep(&pause, NULL);
  g_listingReturned = 1;
}

int main(int argc, char** argv) {
  char folder[4096];
  void* library = LoadLibraryInFreshFolder(argc, argv, "listing_unload_host", folder, sizeof folder);
  if (library == NULL) return 2;
  int missing = 0;
#define LOOK_UP(name) C_HOST_LOOK_UP(library, name, &missing)
  LISTING_FUNCTIONS(LOOK_UP)
#undef LOOK_UP
  if (missing != 0) return 1;

  /* A stored service, so that the listing calls back (an empty table calls nothing back). */
  CHECK(pInsertTerminalService("SN-1", "Purchase", "Sale", "pkg", "svc", "Service", "", "1") == 0);
  CRetailerSettingManager* settings = pCreateRetailerSettingManager();
  const ST_TerminalServiceInfo_Callback_Func callback = {OnServices};
  CHECK(pRetailerSettingManager_showAllService(settings, &callback));
  pDestroyRetailerSettingManager(settings);  /* the listing does not use the object */
  CHECK(dlclose(library) == 0);
  CHECK(g_listingReturned);
  CHECK(dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) == NULL);  /* it was unloaded, not kept */
  if (g_failures != 0) {
    fprintf(stderr, "%d checks failed\n", g_failures);
    return 1;
  }
  printf("unloading waited for the running listing\n");
  return 0;
}
