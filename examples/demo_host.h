/* What the example hosts share: loading the library and looking the flat functions up in it, and
 * handing the one report of an exchange from the library's thread to the host's.
 *
 * Built with TALLYBROOK_LINKED defined, a host is linked with the library instead (for example
 * `cc -DTALLYBROOK_LINKED payment_demo.c $(pkg-config --cflags --libs tallybrook) -lpthread`) and
 * calls the functions directly. */
#ifndef TALLYBROOK_EXAMPLES_DEMO_HOST_H
#define TALLYBROOK_EXAMPLES_DEMO_HOST_H

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <time.h>

#include "tallybrook/tallybrook.h"

static int g_missing;

#ifdef TALLYBROOK_LINKED
#define FLAT(type, name) (&name)
#define LIBRARY_ARGUMENTS 0
static int LoadTallybrook(const char* path) {
  (void)path;
  return 1;
}
#else
static void* g_library;

/* Loads the library; 0 (and a line on stderr) when it cannot be loaded. */
static int LoadTallybrook(const char* path) {
  g_library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (g_library == NULL) fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
  return g_library != NULL;
}

static void* Lookup(const char* name) {
  void* symbol = dlsym(g_library, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    g_missing = 1;
  }
  return symbol;
}
#define FLAT(type, name) ((type)Lookup(#name))
#define LIBRARY_ARGUMENTS 1
#endif

typedef void (*exit_fn)(void);

/* The one report of the exchange under way, handed from the library's thread to the host's.
 * g_lock guards g_done and g_succeeded. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_reported = PTHREAD_COND_INITIALIZER;
static int g_done;
static int g_succeeded;

static void Finish(int succeeded) {
  pthread_mutex_lock(&g_lock);
  g_done = 1;
  g_succeeded = succeeded;
  pthread_cond_signal(&g_reported);
  pthread_mutex_unlock(&g_lock);
}

/* Prints one line of a result record: its label, then those of the two values that are not empty,
 * one space between them and none at the end of the line. */
static void PrintResultLine(const char* label, const char* first, const char* second) {
  const int hasFirst = first != NULL && first[0] != '\0';
  const int hasSecond = second != NULL && second[0] != '\0';
  if (!hasFirst && !hasSecond) {
    printf("  %s\n", label);
    return;
  }
  printf("  %-22s %s%s%s\n", label, hasFirst ? first : "", hasFirst && hasSecond ? " " : "",
         hasSecond ? second : "");
}

/* The error callback of every demo exchange. */
static void OnExchangeError(int code, const char* text) {
  printf("error %d: %s\n", code, text ? text : "");
  fflush(stdout);
  Finish(0);
}

/* How long a demo waits for an exchange's report: past the library's own reply time-out (120 s),
 * so that even a report the time-out makes arrives within the wait and is never taken for the
 * next exchange's. */
#define DEMO_REPORT_WAIT_S 150

/* Waits up to DEMO_REPORT_WAIT_S for the report of an exchange that started, then makes ready for
 * the next; 1 when the terminal answered SUCC. */
static int AwaitReport(const char* what) {
  struct timespec until;
  int succeeded;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += DEMO_REPORT_WAIT_S;
  pthread_mutex_lock(&g_lock);
  while (!g_done) {
    if (pthread_cond_timedwait(&g_reported, &g_lock, &until) != 0) break;
  }
  if (!g_done) fprintf(stderr, "no answer from the terminal to the %s\n", what);
  succeeded = g_done && g_succeeded;
  g_done = 0;
  g_succeeded = 0;
  pthread_mutex_unlock(&g_lock);
  return succeeded;
}

#endif
