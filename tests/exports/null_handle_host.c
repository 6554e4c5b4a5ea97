/* A host in plain C that calls every member form of the flat interface with a null handle, and
 * every destroy function with null, through dlsym: each member form must return false and change
 * nothing, not even what the library keeps for the whole process. The functions come from the
 * golden export lists (the names of a family are those of its Create and Destroy functions and
 * "Family_member"), and each member's argument form from the small table below, so a family or
 * member added to the lists is called without changing this program.
 *
 *   null_handle_host LIBRARY ADDRESS PORT GOLDEN_LIST...
 *
 * ADDRESS and PORT are a simulated terminal's: after the calls, a display made before them runs
 * there; its message must still be the one set before, and the event notification the terminal
 * streams on the way must reach the receiver registered before, not the one a null handle was
 * given. Prints the number of calls and "ok" on success. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tallybrook/tallybrook.h"

/* ---- the argument forms ---- */

typedef enum {
  FORM_TEXT,           /* (handle, const char*): every member the table does not name */
  FORM_CODE,           /* (handle, int) */
  FORM_TWO_TEXTS,      /* (handle, const char*, const char*) */
  FORM_OUT,            /* (handle, char* out of 64 bytes) */
  FORM_SALE_ITEM,      /* (handle, const CRetailerSaleItem*) */
  FORM_TAX_ITEM,       /* (handle, const CValAddedTaxItem*) */
  FORM_PARAM,          /* (handle, const CActionMessageParam*) */
  FORM_CALLBACKS,      /* (handle, address of a structure of callbacks) */
  FORM_EVENT_RECEIVER, /* (handle, EventToNotifyCallback) */
  FORM_HANDLE_ONLY,    /* (handle) */
  FORM_ENTRIES         /* (handle, address of an array of entries, count) */
} Form;

/* The members that are not text setters; family NULL means any family. */
static const struct {
  const char* family;
  const char* member;
  Form form;
} kForms[] = {
    {NULL, "currency", FORM_CODE},
    {NULL, "accountType", FORM_CODE},
    {NULL, "transactionType", FORM_CODE},
    {NULL, "amountQualifier", FORM_CODE},
    {NULL, "terminalOnLan", FORM_TWO_TEXTS},
    {NULL, "serviceIdSNDestination", FORM_TWO_TEXTS},
    {NULL, "exchangeIdentification", FORM_OUT},
    {NULL, "targetSN", FORM_OUT},
    {NULL, "addSaleItem", FORM_SALE_ITEM},
    {NULL, "addValAddedTaxItem", FORM_TAX_ITEM},
    {"Display", "displayContents", FORM_PARAM},
    {"EventToNotify", "startAsyncExchange", FORM_EVENT_RECEIVER},
    {NULL, "startAsyncExchange", FORM_CALLBACKS},
    /* The settings object's members. */
    {"RetailerSettingManager", "startDiscoverServices", FORM_CALLBACKS},
    {"RetailerSettingManager", "showAllService", FORM_CALLBACKS},
    {"RetailerSettingManager", "stopDiscoverServices", FORM_HANDLE_ONLY},
    {"RetailerSettingManager", "enableConnectMethod", FORM_CODE},
    {"RetailerSettingManager", "terminalTargetByType", FORM_TWO_TEXTS},
    {"RetailerSettingManager", "clearRememberOptionBySerivceType", FORM_CODE},
    {"RetailerSettingManager", "clearRememberOptionBySerivceCategory", FORM_CODE},
    {"RetailerSettingManager", "deviceAcessList", FORM_ENTRIES},
    {"RetailerSettingManager", "deviceAcessList2", FORM_ENTRIES},
};

static Form FormOf(const char* family, const char* member) {
  size_t i;
  for (i = 0; i < sizeof kForms / sizeof kForms[0]; ++i) {
    if ((kForms[i].family == NULL || strcmp(kForms[i].family, family) == 0) && strcmp(kForms[i].member, member) == 0) {
      return kForms[i].form;
    }
  }
  return FORM_TEXT;
}

typedef bool (*text_fn)(void*, const char*);
typedef bool (*code_fn)(void*, int);
typedef bool (*two_texts_fn)(void*, const char*, const char*);
typedef bool (*out_fn)(void*, char*);
typedef bool (*address_fn)(void*, const void*);
typedef bool (*receiver_fn)(void*, EventToNotifyCallback);
typedef bool (*handle_fn)(void*);
typedef bool (*entries_fn)(void*, const void*, int);
typedef void* (*create_fn)(void);
typedef void (*destroy_fn)(void*);

/* ---- what the calls hand over, and what would show that one of them took effect ---- */

static void* g_library;
static int g_failed;

static void Fail(const char* what, const char* name) {
  fprintf(stderr, "FAIL: %s %s\n", what, name);
  g_failed = 1;
}

static void* Lookup(const char* name) {
  void* symbol = dlsym(g_library, name);
  if (symbol == NULL) Fail("missing export", name);
  return symbol;
}

/* The one lock of the reports below: guards every g_ count and flag after it. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_reported = PTHREAD_COND_INITIALIZER;
static int g_wrongCalls;       /* callbacks given only to null handles that were called */
static int g_events;           /* notifications at the receiver registered before */
static char g_eventCode[64];
static int g_displayDone;
static char g_displayResponse[16];

static void Note(int* counter) {
  pthread_mutex_lock(&g_lock);
  ++*counter;
  pthread_cond_broadcast(&g_reported);
  pthread_mutex_unlock(&g_lock);
}

/* Given to null handles only. The result callbacks are called, if ever, with a record by value;
 * these never read it. */
static void WrongError(int code, const char* text) {
  (void)code;
  (void)text;
  Note(&g_wrongCalls);
}
static void WrongResult(void) { Note(&g_wrongCalls); }
static void WrongEvent(stEventToNotifyParam param) {
  (void)param;
  Note(&g_wrongCalls);
}
static const struct {
  void (*onError)(int, const char*);
  void (*onResult)(void);
} kWrongCallbacks = {WrongError, WrongResult};

static void OnEvent(stEventToNotifyParam param) {
  pthread_mutex_lock(&g_lock);
  snprintf(g_eventCode, sizeof g_eventCode, "%s", param.EventToNotify2Code);
  ++g_events;
  pthread_cond_broadcast(&g_reported);
  pthread_mutex_unlock(&g_lock);
}

static void OnDisplayError(int code, const char* text) {
  fprintf(stderr, "display error %d: %s\n", code, text ? text : "");
  Note(&g_displayDone);
}

static void OnDisplayResult(ST_Display_Result result) {
  pthread_mutex_lock(&g_lock);
  snprintf(g_displayResponse, sizeof g_displayResponse, "%s", result.response);
  ++g_displayDone;
  pthread_cond_broadcast(&g_reported);
  pthread_mutex_unlock(&g_lock);
}

/* Live arguments for every form, so that a member that went on past a null handle would act. */
static CRetailerSaleItem* g_saleItem;
static CValAddedTaxItem* g_taxItem;
static CActionMessageParam* g_param;
static char g_out[64];
static unsigned char g_entries[100 * 256];

static bool CallWithNullHandle(void* function, const char* family, const char* member) {
  switch (FormOf(family, member)) {
    case FORM_CODE:
      return ((code_fn)function)(NULL, 0);
    case FORM_TWO_TEXTS:
      return ((two_texts_fn)function)(NULL, "127.0.0.1", "8080");
    case FORM_OUT:
      return ((out_fn)function)(NULL, g_out);
    case FORM_SALE_ITEM:
      return ((address_fn)function)(NULL, g_saleItem);
    case FORM_TAX_ITEM:
      return ((address_fn)function)(NULL, g_taxItem);
    case FORM_PARAM:
      return ((address_fn)function)(NULL, g_param);
    case FORM_CALLBACKS:
      return ((address_fn)function)(NULL, &kWrongCallbacks);
    case FORM_EVENT_RECEIVER:
      return ((receiver_fn)function)(NULL, WrongEvent);
    case FORM_HANDLE_ONLY:
      return ((handle_fn)function)(NULL);
    case FORM_ENTRIES:
      return ((entries_fn)function)(NULL, g_entries, 1);
    case FORM_TEXT:
      break;
  }
  return ((text_fn)function)(NULL, "NULL-HANDLE");
}

/* ---- the names of the golden lists ---- */

#define MAX_NAMES 4096
static char* g_names[MAX_NAMES];
static int g_nameCount;

/* The C names of a list: its lines that are neither comments nor C++ members. */
static void ReadNames(const char* path) {
  char line[512];
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    Fail("cannot read", path);
    return;
  }
  while (fgets(line, sizeof line, file) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0' || line[0] == '#' || strstr(line, "::") != NULL || strchr(line, ' ') != NULL) continue;
    if (g_nameCount == MAX_NAMES) {
      Fail("too many names in", path);
      break;
    }
    g_names[g_nameCount++] = strdup(line);
  }
  fclose(file);
}

static int Listed(const char* name) {
  int i;
  for (i = 0; i < g_nameCount; ++i) {
    if (strcmp(g_names[i], name) == 0) return 1;
  }
  return 0;
}

/* The family of a member form "Family_member": the part before the first underscore, when the
 * lists hold both CreateFamily and DestroyFamily. */
static int SplitMemberForm(const char* name, char* family, size_t familySize, const char** member) {
  char create[300];
  char destroy[300];
  const char* underscore = strchr(name, '_');
  if (underscore == NULL || (size_t)(underscore - name) >= familySize) return 0;
  memcpy(family, name, (size_t)(underscore - name));
  family[underscore - name] = '\0';
  snprintf(create, sizeof create, "Create%s", family);
  snprintf(destroy, sizeof destroy, "Destroy%s", family);
  *member = underscore + 1;
  return Listed(create) && Listed(destroy);
}

static char* ReadWholeFile(const char* path) {
  FILE* file = fopen(path, "rb");
  char* text;
  long size;
  if (file == NULL) return strdup("(absent)");
  fseek(file, 0, SEEK_END);
  size = ftell(file);
  fseek(file, 0, SEEK_SET);
  text = calloc((size_t)size + 1, 1);
  if (text != NULL && fread(text, 1, (size_t)size, file) != (size_t)size) text[0] = '\0';
  fclose(file);
  return text;
}

static int WaitFor(const int* counter, int seconds) {
  struct timespec until;
  int reached;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += seconds;
  pthread_mutex_lock(&g_lock);
  while (*counter == 0) {
    if (pthread_cond_timedwait(&g_reported, &g_lock, &until) != 0) break;
  }
  reached = *counter != 0;
  pthread_mutex_unlock(&g_lock);
  return reached;
}

int main(int argc, char** argv) {
  char settingIni[4096];
  const char* hostFolder = getenv("TALLYBROOK_HOST_DIR");
  char* settingsBefore;
  char* settingsAfter;
  int memberForms = 0;
  int destroys = 0;
  int i;
  if (argc < 5) {
    fprintf(stderr, "usage: %s LIBRARY ADDRESS PORT GOLDEN_LIST...\n", argv[0]);
    return 2;
  }
  g_library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (g_library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  for (i = 4; i < argc; ++i) ReadNames(argv[i]);

  /* Before: a registered event receiver, a display holding its message, and the items and the
   * parameter object the member forms are handed. */
  {
    CEventToNotify* events = ((create_fn)Lookup("CreateEventToNotify"))();
    receiver_fn registerReceiver = (receiver_fn)Lookup("EventToNotify_startAsyncExchange");
    if (g_failed || !registerReceiver(events, OnEvent)) Fail("cannot register", "the event receiver");
    ((destroy_fn)Lookup("DestroyEventToNotify"))(events);
  }
  g_saleItem = ((create_fn)Lookup("CreateRetailerSaleItem"))();
  g_taxItem = ((create_fn)Lookup("CreateValAddedTaxItem"))();
  g_param = ((create_fn)Lookup("CreateActionMessageParam"))();
  if (g_failed || !((text_fn)Lookup("ActionMessageParam_messageContent"))(g_param, "NULL-HANDLE")) {
    Fail("cannot fill", "the parameter object");
  }
  CDisplay* display = ((create_fn)Lookup("CreateDisplay"))();
  if (g_failed || !((text_fn)Lookup("Display_messageContent"))(display, "KEPT-CONTENT") ||
      !((two_texts_fn)Lookup("Display_terminalOnLan"))(display, argv[2], argv[3])) {
    Fail("cannot fill", "the display");
  }
  if (g_failed) return 1;
  snprintf(settingIni, sizeof settingIni, "%s/setting.ini", hostFolder ? hostFolder : ".");
  settingsBefore = ReadWholeFile(settingIni);

  for (i = 0; i < g_nameCount; ++i) {
    char family[256];
    const char* member = NULL;
    void* function;
    if (strncmp(g_names[i], "Destroy", 7) == 0) {
      char create[300];
      snprintf(create, sizeof create, "Create%s", g_names[i] + 7);
      if (Listed(create) && (function = Lookup(g_names[i])) != NULL) {
        ((destroy_fn)function)(NULL);
        ++destroys;
      }
      continue;
    }
    if (!SplitMemberForm(g_names[i], family, sizeof family, &member)) continue;
    function = Lookup(g_names[i]);
    if (function == NULL) continue;
    if (CallWithNullHandle(function, family, member)) Fail("true for a null handle:", g_names[i]);
    ++memberForms;
  }

  settingsAfter = ReadWholeFile(settingIni);
  if (strcmp(settingsBefore, settingsAfter) != 0) Fail("setting.ini changed:", settingsAfter);

  /* After: the display runs with what it held before, and the terminal's event reaches the
   * receiver registered before. */
  {
    const ST_Display_Callback_Func callbacks = {OnDisplayError, OnDisplayResult};
    if (!((address_fn)Lookup("Display_startAsyncExchange"))(display, &callbacks)) {
      Fail("not started:", "the display");
    } else if (!WaitFor(&g_displayDone, 60)) {
      Fail("no answer to", "the display");
    }
  }
  pthread_mutex_lock(&g_lock);
  if (strcmp(g_displayResponse, "SUCC") != 0) Fail("display response", g_displayResponse);
  if (g_events != 1 || strcmp(g_eventCode, "CARD_INSERTED") != 0) Fail("event not received:", g_eventCode);
  if (g_wrongCalls != 0) Fail("a callback given to a null handle was called", "");
  pthread_mutex_unlock(&g_lock);

  ((destroy_fn)Lookup("DestroyDisplay"))(display);
  ((destroy_fn)Lookup("DestroyActionMessageParam"))(g_param);
  ((destroy_fn)Lookup("DestroyValAddedTaxItem"))(g_taxItem);
  ((destroy_fn)Lookup("DestroyRetailerSaleItem"))(g_saleItem);
  ((void (*)(void))Lookup("ExitOrvikProcess"))();
  free(settingsBefore);
  free(settingsAfter);
  for (i = 0; i < g_nameCount; ++i) free(g_names[i]);
  printf("%d member forms and %d destroy functions called with a null handle\n", memberForms, destroys);
  if (g_failed) return 1;
  printf("ok\n");
  return 0;
}
