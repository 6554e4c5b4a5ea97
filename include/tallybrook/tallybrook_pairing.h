/* Pairing with a LAN terminal. */
#ifndef TALLYBROOK_PAIRING_H
#define TALLYBROOK_PAIRING_H

#include "tallybrook/tallybrook_export.h"

TALLYBROOK_EXTERN_C_BEGIN

/* Releases the wait of the first pairing a terminal started in this process (the event named
 * "SelectTerminalEvent"); later pairings are not reached. Without a code confirmed by the user
 * the pairing is then refused. Does nothing when no such wait was ever prepared. */
TALLYBROOK_API void SelectClientTerminal(void);

TALLYBROOK_EXTERN_C_END

#endif
