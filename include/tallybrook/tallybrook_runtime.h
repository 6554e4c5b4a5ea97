/* Where the library works and who it says it is. */
#ifndef TALLYBROOK_RUNTIME_H
#define TALLYBROOK_RUNTIME_H

#include "tallybrook/tallybrook_export.h"

TALLYBROOK_EXTERN_C_BEGIN

/* Copies the host program's folder (where the databases and ini files live) into buffer, cut to
 * size - 1 characters; returns the length copied, or -1 for a null buffer or size <= 0. */
TALLYBROOK_API int Tallybrook_GetHostFolder(char* buffer, int size);
/* Copies this register's serial number (empty when the board gives none); same results. */
TALLYBROOK_API int Tallybrook_GetLocalSerialNumber(char* buffer, int size);

TALLYBROOK_EXTERN_C_END

#endif
