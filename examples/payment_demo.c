/* A host program in plain C that runs one payment through the flat functions: it loads
 * libTallybrook.so with dlopen, fills a payment with one sale item and one tax item, starts it on
 * the terminal given on the command line and prints the result record (or the error) that comes
 * back on the library's thread.
 *
 *   payment_demo LIBRARY lan ADDRESS PORT [PAN]
 *   payment_demo LIBRARY serial PORTNAME [PAN]      (PORTNAME as the kernel names it: ttyUSB0, pts/3)
 *
 * Built with TALLYBROOK_LINKED defined (demo_payment.h), LIBRARY is left out of the command line.
 *
 * Exit status 0 when the terminal answered SUCC. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>

#include "demo_payment.h"

int main(int argc, char** argv) {
  /* After the library's path (when loaded with dlopen): the route, then the optional card number. */
  char** route = argv + 1 + LIBRARY_ARGUMENTS;
  const int routeCount = argc - 1 - LIBRARY_ARGUMENTS;
  if (routeCount < 2 || (strcmp(route[0], "lan") == 0 && routeCount < 3)) {
    const char* library = LIBRARY_ARGUMENTS ? "LIBRARY " : "";
    fprintf(stderr, "usage: %s %slan ADDRESS PORT [PAN] | %sserial PORTNAME [PAN]\n", argv[0], library, library);
    return 2;
  }
  const int lan = strcmp(route[0], "lan") == 0;
  /* An empty route text names no route: the library would take its remembered route instead. */
  for (int i = 1; i <= (lan ? 2 : 1); ++i) {
    if (route[i][0] == '\0') {
      fprintf(stderr, "%s: the %s is empty; nothing was sent\n", argv[0],
              lan ? (i == 1 ? "terminal's address" : "terminal's port") : "serial port name");
      return 2;
    }
  }
  const char* pan = routeCount > (lan ? 3 : 2) ? route[lan ? 3 : 2] : NULL;
  if (!LoadTallybrook(argv[1])) return 1;

  DemoRoute target = {NULL, NULL, NULL};
  if (lan) {
    target.lanAddress = route[1];
    target.lanPort = route[2];
  } else {
    target.serialPort = route[1];
  }
  const int succeeded = RunDemoPayment(target, pan);
  if (g_missing) return 1;
  CloseSerialLink();
  return succeeded ? 0 : 1;
}
