/* Transports: one call that sends a message to a terminal on either channel and waits for its
 * answer, and the closing of the serial link before the library is unloaded. */
#ifndef TALLYBROOK_LINK_H
#define TALLYBROOK_LINK_H

#include <stdbool.h>

#include "tallybrook/tallybrook_channel.h"
#include "tallybrook/tallybrook_export.h"

TALLYBROOK_EXTERN_C_BEGIN

/* Sends message[0..length) on the channel and waits for the answer.
 *   channel      commType 2 (LAN: host and port) or 1 (serial: portName, a kernel tty name)
 *   marker       serial only: "/" "*caspReq*" "/" for casp requests, "/" "*discover*" "/" for
 *                discovery messages
 *   receive      a zeroed buffer of at least 16384 bytes; receives the reply text, NUL-terminated
 *   receiveLength set to 0 first, then to the reply length
 *   closeAfter   serial only: close the port when the call ends, with or without a reply
 *   timeoutMs    serial: how long to wait for the reply frame (no wait when 0 or less);
 *                LAN: 0 selects 8-second time-outs, any other value 120-second ones
 * Returns 0 on success (LAN: HTTP 200; serial: a reply frame passed its checks); -1 serial failure
 * or a channel type other than 1 and 2; -2 LAN with an empty or unusable host; -3 LAN with a port
 * outside 1..65535; a positive libcurl code (receive holds libcurl's text); or the HTTP status
 * other than 200 (receive holds the body). */
TALLYBROOK_API int SendAndRecvMessage(ST_CommChannel* channel, const char* marker, const char* message, int length,
                                      char* receive, int* receiveLength, bool closeAfter, int timeoutMs);

/* Closes the serial link when a port is open: stops its receive thread, closes the port and
 * forgets the current terminal and the remembered choice. Does nothing when no port is open.
 * Call it before unloading the library, after running exchanges have ended. */
TALLYBROOK_API void ExitOrvikProcess(void);

TALLYBROOK_EXTERN_C_END

#endif
