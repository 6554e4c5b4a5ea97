/* A careless host in plain C: it unloads the library while a payment is on the wire, exits while
 * a reply is in flight, or loads and unloads the library again and again. The library must never
 * run freed or unmapped code, and must keep nothing of a cycle behind.
 *
 *   lifetime_host LIBRARY unload ADDRESS PORT          unload at once after the start; wait for
 *                                                      the one callback (it is the host's code)
 *   lifetime_host LIBRARY exit ADDRESS PORT DELAY_MS   return from main DELAY_MS after the start
 *   lifetime_host LIBRARY cycles ADDRESS PORT COUNT    load, pay, unload COUNT times
 *   lifetime_host LIBRARY store-cycles COUNT           load, read the journal, unload COUNT times
 *
 * Exit status 0 when what the mode checks held; a crash or a sanitizer report fails the run. */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tallybrook/tallybrook.h"

typedef CPayment* (*create_payment_fn)(void);
typedef void (*destroy_payment_fn)(CPayment*);
typedef bool (*payment_text_fn)(CPayment*, const char*);
typedef bool (*payment_lan_fn)(CPayment*, const char*, const char*);
typedef bool (*payment_start_fn)(CPayment*, const ST_Payment_Callback_Func*);
typedef int (*select_message_fn)(const char*, const char*, char*);

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static int g_callbacks;
/* A payment the host no longer reaches once the library is unloaded; kept here, not lost. */
static CPayment* volatile g_abandoned;

static void Count(void) {
  pthread_mutex_lock(&g_lock);
  ++g_callbacks;
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_lock);
}
static void OnError(int code, const char* text) {
  (void)code;
  (void)text;
  Count();
}
static void OnResult(ST_Payment_Result result) {
  (void)result;
  Count();
}

/* Waits up to ms for the callback count to reach at least count; returns the count. */
static int WaitCallbacks(int count, int ms) {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += (long)(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  pthread_mutex_lock(&g_lock);
  while (g_callbacks < count && pthread_cond_timedwait(&g_changed, &g_lock, &until) == 0) {
  }
  const int seen = g_callbacks;
  pthread_mutex_unlock(&g_lock);
  return seen;
}

static void Pause(int ms) {
  struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

static int OpenDescriptors(void) {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == NULL) return -1;
  for (struct dirent* entry = readdir(dir); entry != NULL; entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

/* Names what each open descriptor refers to, for a count that grew. */
static void ListDescriptors(void) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == NULL) return;
  for (struct dirent* entry = readdir(dir); entry != NULL; entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char path[300], target[300];
    snprintf(path, sizeof path, "/proc/self/fd/%s", entry->d_name);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    printf("  fd %s -> %s\n", entry->d_name, target);
  }
  closedir(dir);
}

/* What a leak would show: the fewest descriptors open after any of the first cycles, and after
 * any of the last. The library's own background work (the journal's expiry reads through a
 * connection of its own while it runs) may hold one more at a single count; a descriptor left by
 * every cycle raises the last cycles' fewest above the first ones'. */
#define COMPARED_CYCLES 10

struct DescriptorTally {
  int early;
  int late;
};

static void CountAfterCycle(struct DescriptorTally* tally, int cycle, int count) {
  const int open = OpenDescriptors();
  const int window = count < 2 * COMPARED_CYCLES ? count / 2 : COMPARED_CYCLES;
  if (cycle < window && (tally->early < 0 || open < tally->early)) tally->early = open;
  if (cycle >= count - window && (tally->late < 0 || open < tally->late)) tally->late = open;
}

/* Says the tally; true when the last cycles left no more open than the first. */
static int DescriptorsHeld(const struct DescriptorTally* tally) {
  printf("descriptors after the first cycles %d at fewest, after the last %d\n", tally->early, tally->late);
  if (tally->late <= tally->early) return 1;
  ListDescriptors();
  return 0;
}

struct Payments {
  create_payment_fn create;
  destroy_payment_fn destroy;
  payment_text_fn amount;
  payment_lan_fn route;
  payment_start_fn start;
};

static int Load(const char* path, void** library, struct Payments* p) {
  *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (*library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 0;
  }
  p->create = (create_payment_fn)dlsym(*library, "CreatePayment");
  p->destroy = (destroy_payment_fn)dlsym(*library, "DestroyPayment");
  p->amount = (payment_text_fn)dlsym(*library, "Payment_totalAmount");
  p->route = (payment_lan_fn)dlsym(*library, "Payment_terminalOnLan");
  p->start = (payment_start_fn)dlsym(*library, "Payment_startAsyncExchange");
  return p->create && p->destroy && p->amount && p->route && p->start;
}

/* Starts one payment on ADDRESS:PORT; the payment, or NULL when it did not start. */
static CPayment* StartPayment(const struct Payments* p, const char* address, const char* port) {
  static const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  CPayment* payment = p->create();
  p->amount(payment, "1.00");
  p->route(payment, address, port);
  if (!p->start(payment, &callbacks)) {
    p->destroy(payment);
    return NULL;
  }
  return payment;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: see the head of lifetime_host.c\n");
    return 2;
  }
  const char* mode = argv[2];
  void* library = NULL;
  struct Payments p;

  if (strcmp(mode, "store-cycles") == 0) {
    const int count = atoi(argv[3]);
    struct DescriptorTally tally = {-1, -1};
    for (int i = 0; i < count; ++i) {
      library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
      select_message_fn select = library ? (select_message_fn)dlsym(library, "SelectCaspExchangeMsgFromRequestId") : NULL;
      if (select == NULL) return 1;
      static char message[8192];
      select("no-such-request", "1", message);
      dlclose(library);
      CountAfterCycle(&tally, i, count);
    }
    return DescriptorsHeld(&tally) ? 0 : 1;
  }

  if (argc < 5 || !Load(argv[1], &library, &p)) return 1;
  if (strcmp(mode, "unload") == 0) {
    g_abandoned = StartPayment(&p, argv[3], argv[4]);
    if (g_abandoned == NULL) return 1;
    dlclose(library);
    const int seen = WaitCallbacks(1, 20000);
    Pause(100); /* a second callback would come now */
    printf("callbacks %d\n", WaitCallbacks(2, 0));
    return seen == 1 && WaitCallbacks(2, 0) == 1 ? 0 : 1;
  }
  if (strcmp(mode, "exit") == 0 && argc >= 6) {
    g_abandoned = StartPayment(&p, argv[3], argv[4]);
    if (g_abandoned == NULL) return 1;
    Pause(atoi(argv[5]));
    /* The moment the exit begins, for the test to tell how long the exit itself takes. */
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    printf("exit at %lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
    fflush(stdout);
    return 0; /* the reply is still on its way */
  }
  if (strcmp(mode, "cycles") == 0 && argc >= 6) {
    const int count = atoi(argv[5]);
    struct DescriptorTally tally = {-1, -1};
    for (int i = 0; i < count; ++i) {
      if (i > 0 && !Load(argv[1], &library, &p)) return 1;
      CPayment* payment = StartPayment(&p, argv[3], argv[4]);
      if (payment == NULL || WaitCallbacks(i + 1, 20000) != i + 1) return 1;
      p.destroy(payment);
      dlclose(library);
      CountAfterCycle(&tally, i, count);
    }
    const int held = DescriptorsHeld(&tally);
    return held && WaitCallbacks(count + 1, 0) == count ? 0 : 1;
  }
  fprintf(stderr, "unknown mode %s\n", mode);
  return 2;
}
