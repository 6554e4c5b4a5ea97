/* What the plain C test hosts share: a count of failed checks, and the look-up of exports by
 * name into pointers of their declared types. A host lists its exports in an X-macro and expands
 * C_HOST_DECLARE_POINTER and C_HOST_LOOK_UP over it; each export `name` is then called through
 * `pname`. */
#ifndef TALLYBROOK_TESTS_C_HOST_H
#define TALLYBROOK_TESTS_C_HOST_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static int g_failures = 0;

#define CHECK(condition)                                                              \
  do {                                                                                \
    if (!(condition)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++g_failures;                                                                   \
    }                                                                                 \
  } while (0)

#define C_HOST_DECLARE_POINTER(name) static __typeof__(&name) p##name;

/* Looks name up in library; counts it in *missing (and says so) when it is not there. */
#define C_HOST_LOOK_UP(library, name, missing)               \
  do {                                                       \
    p##name = (__typeof__(&name))dlsym((library), #name);    \
    if (p##name == NULL) {                                   \
      fprintf(stderr, "missing export %s\n", #name);         \
      ++*(missing);                                          \
    }                                                        \
  } while (0);

/* A host's start, from its arguments LIBRARY WORK_FOLDER: makes a fresh host folder
 * WORK_FOLDER/<name>_XXXXXX (into folder[size]), points the library at it and loads the library.
 * Null (and a line on stderr) when any step fails. */
static void* LoadLibraryInFreshFolder(int argc, char** argv, const char* name, char* folder, size_t size) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s LIBRARY WORK_FOLDER\n", argv[0]);
    return NULL;
  }
  snprintf(folder, size, "%s/%s_XXXXXX", argv[2], name);
  if (mkdtemp(folder) == NULL) {
    perror("mkdtemp");
    return NULL;
  }
  setenv("TALLYBROOK_HOST_DIR", folder, 1);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
  return library;
}

#endif
