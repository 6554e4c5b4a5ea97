/* A host program in plain C: loads libTallybrook.so with dlopen and sends one message with
 * SendAndRecvMessage on the channel given on the command line, then prints the result and reply.
 *   dlopen_client LIBRARY lan HOST PORT MESSAGE
 *   dlopen_client LIBRARY serial PORTNAME MESSAGE */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tallybrook/tallybrook.h"

typedef int (*send_and_recv_fn)(ST_CommChannel*, const char*, const char*, int, char*, int*, bool, int);
typedef void (*exit_fn)(void);

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s LIBRARY lan HOST PORT MESSAGE | LIBRARY serial PORT MESSAGE\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  send_and_recv_fn sendAndRecv = (send_and_recv_fn)dlsym(library, "SendAndRecvMessage");
  exit_fn exitLink = (exit_fn)dlsym(library, "ExitOrvikProcess");
  if (sendAndRecv == NULL || exitLink == NULL) {
    fprintf(stderr, "missing exports\n");
    dlclose(library);
    return 1;
  }
  ST_CommChannel channel;
  memset(&channel, 0, sizeof channel);
  const char* message;
  if (strcmp(argv[2], "lan") == 0 && argc >= 6) {
    channel.commType = COMM_TYPE_LAN;
    strncpy(channel.host, argv[3], sizeof channel.host - 1);
    channel.port = atoi(argv[4]);
    message = argv[5];
  } else {
    channel.commType = COMM_TYPE_SERIAL;
    strncpy(channel.portName, argv[3], sizeof channel.portName - 1);
    channel.baudRate = 115200;
    channel.dataBits = 8;
    message = argv[4];
  }
  static char reply[16384];
  int length = -1;
  int result = sendAndRecv(&channel, "/*caspReq*/", message, (int)strlen(message), reply, &length, true, 5000);
  printf("result=%d length=%d reply=%s\n", result, length, reply);
  exitLink();
  dlclose(library);
  return result == 0 ? 0 : 1;
}
