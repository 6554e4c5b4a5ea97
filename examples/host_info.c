/* Loads libTallybrook.so and prints the host folder and this register's serial number. */
#include <dlfcn.h>
#include <stdio.h>

#include "tallybrook/tallybrook.h"

/* dlsym returns an untyped pointer and checks no signature, so this type must match both exports
   it is cast to. */
typedef int (*text_getter)(char*, int);

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "libTallybrook.so";
  /* RTLD_NOW resolves the library's undefined symbols here, so a missing dependency fails at this
     check, not at a later call. */
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  text_getter hostFolder = (text_getter)dlsym(library, "Tallybrook_GetHostFolder");
  text_getter serialNumber = (text_getter)dlsym(library, "Tallybrook_GetLocalSerialNumber");
  if (hostFolder == NULL || serialNumber == NULL) {
    fprintf(stderr, "missing exports in %s\n", path);
    dlclose(library);
    return 1;
  }
  /* Zeroed, so a getter that writes nothing leaves an empty string; the serial number's fallback
     text depends on that. */
  char folder[260] = {0};
  char serial[64] = {0};
  hostFolder(folder, (int)sizeof folder);
  serialNumber(serial, (int)sizeof serial);
  printf("host folder:   %s\n", folder);
  printf("serial number: %s\n", serial[0] ? serial : "(none reported by the board)");
  dlclose(library);
  return 0;
}
