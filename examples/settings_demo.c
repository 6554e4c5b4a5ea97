/* A host program in plain C that finds its terminal through the settings functions, makes it the
 * route of its requests and runs the demo payment on it, with no selection window:
 *
 *   1. the connection method becomes USB, and discovery asks the terminal on the first USB serial
 *      port to describe itself;
 *   2. stopping discovery hands the terminals found to the host (on the host's thread);
 *   3. the first terminal's port becomes the remembered USB route;
 *   4. the payment names no terminal: the library sends it on the remembered route.
 *
 *   settings_demo LIBRARY [PAN]
 *
 * Against the simulated terminal (tests/sim/simterm.py serial), whose line is a pseudo-terminal
 * rather than a USB port, name that line in TALLYBROOK_SIMULATED_SERIAL_PORTS (for example pts/3)
 * so the library counts it among the terminal ports; scripts/demo.sh settings does all of it.
 * Built with TALLYBROOK_LINKED defined (demo_payment.h), LIBRARY is left out of the command line.
 *
 * Exit status 0 when a terminal was found and the payment on it was answered SUCC. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "demo_payment.h"

typedef CRetailerSettingManager* (*create_settings_fn)(void);
typedef void (*destroy_settings_fn)(CRetailerSettingManager*);
typedef bool (*settings_method_fn)(CRetailerSettingManager*, int);
typedef bool (*settings_start_fn)(CRetailerSettingManager*, ST_DiscoverDeviceInfo_Callback_Func);
typedef bool (*settings_stop_fn)(CRetailerSettingManager*);
typedef bool (*settings_text_fn)(CRetailerSettingManager*, const char*);

/* The terminal the host takes: the first one discovery reports. */
static char g_terminalSn[64];
static char g_terminalPort[16];

static void OnTerminals(ST_DiscoverDeviceInfo* devices, int* count) {
  printf("terminals found: %d\n", *count);
  for (int i = 0; i < *count; ++i) {
    const ST_DiscoverDeviceInfo* device = &devices[i];
    printf("  %-16s model %-8s on %s %s\n", device->sn, device->model, device->commType == 1 ? "USB port" : "LAN",
           device->commType == 1 ? device->serialPort : device->address);
  }
  if (*count > 0 && devices[0].commType == 1) {
    snprintf(g_terminalSn, sizeof g_terminalSn, "%s", devices[0].sn);
    snprintf(g_terminalPort, sizeof g_terminalPort, "%s", devices[0].serialPort);
  }
  fflush(stdout);
}

static void Pause(int milliseconds) {
  struct timespec pause = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

int main(int argc, char** argv) {
  if (argc < 1 + LIBRARY_ARGUMENTS) {
    fprintf(stderr, "usage: %s%s [PAN]\n", argv[0], LIBRARY_ARGUMENTS ? " LIBRARY" : "");
    return 2;
  }
  const char* pan = argc > 1 + LIBRARY_ARGUMENTS ? argv[1 + LIBRARY_ARGUMENTS] : NULL;
  if (!LoadTallybrook(argv[1])) return 1;
  create_settings_fn createSettings = FLAT(create_settings_fn, CreateRetailerSettingManager);
  destroy_settings_fn destroySettings = FLAT(destroy_settings_fn, DestroyRetailerSettingManager);
  settings_method_fn connectionMethod = FLAT(settings_method_fn, RetailerSettingManager_enableConnectMethod);
  settings_start_fn startDiscovery = FLAT(settings_start_fn, RetailerSettingManager_startDiscoverServices);
  settings_stop_fn stopDiscovery = FLAT(settings_stop_fn, RetailerSettingManager_stopDiscoverServices);
  settings_text_fn usbRoute = FLAT(settings_text_fn, RetailerSettingManager_terminalOnUsb);
  if (g_missing) return 1;

  CRetailerSettingManager* settings = createSettings();
  if (settings == NULL || !connectionMethod(settings, CONNECTION_METHOD_USB)) {
    fprintf(stderr, "no settings object\n");
    return 1;
  }
  /* A terminal answers the first probe within a moment; look a few times before giving up. */
  ST_DiscoverDeviceInfo_Callback_Func found = {OnTerminals};
  for (int attempt = 0; attempt < 5 && g_terminalPort[0] == '\0'; ++attempt) {
    if (!startDiscovery(settings, found)) {
      fprintf(stderr, "discovery did not start\n");
      break;
    }
    Pause(2000);
    stopDiscovery(settings);
  }
  if (g_terminalPort[0] == '\0') {
    fprintf(stderr, "no terminal found on a USB serial port\n");
    destroySettings(settings);
    return 1;
  }
  printf("route: terminal %s on USB port %s\n", g_terminalSn, g_terminalPort);
  fflush(stdout);
  usbRoute(settings, g_terminalPort);
  destroySettings(settings);

  const DemoRoute remembered = {NULL, NULL, NULL};
  const int succeeded = RunDemoPayment(remembered, pan);
  CloseSerialLink();
  return succeeded && !g_missing ? 0 : 1;
}
