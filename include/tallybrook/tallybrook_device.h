/*
 * Device requests through the flat interface: showing a message on the terminal's screen
 * (Display, with its parameter object ActionMessageParam), printing (Print), having the terminal
 * pass a message on to a network address (Transmission) and reading an NFC tag (NFCTag).
 *
 *   CDisplay* display = CreateDisplay();
 *   Display_messageContent(display, "Please insert your card");
 *   Display_terminalOnLan(display, "192.168.1.20", "8080");
 *   ST_Display_Callback_Func callbacks = {onError, onResult};
 *   Display_startAsyncExchange(display, &callbacks);   (true: one final callback comes later, on another
 *                                                  thread; false: nothing started, and a -501 or
 *                                                  -601 may already have come to onError on this
 *                                                  thread, before the return)
 *   ...
 *   DestroyDisplay(display);                            (after the callback)
 *
 * Each display and print request keeps the message or image it was given and sends it; creating,
 * filling or destroying another request does not change it.
 */
#ifndef TALLYBROOK_DEVICE_H
#define TALLYBROOK_DEVICE_H

#include "tallybrook/tallybrook_export.h"
#include "tallybrook/tallybrook_request_frame.h"
#include "tallybrook/tallybrook_results.h"

#ifdef __cplusplus
class CDisplay;
class CActionMessageParam;
class CPrint;
class CTransmission;
class CNFCTag;
#else
typedef struct CDisplay CDisplay;
typedef struct CActionMessageParam CActionMessageParam;
typedef struct CPrint CPrint;
typedef struct CTransmission CTransmission;
typedef struct CNFCTag CNFCTag;
#endif

/* The display's own fields (widths include the NUL). minimumDisplayTime and
 * responseRequiredFlag are kept and not sent. */
#define TALLYBROOK_DISPLAY_FIELDS(TEXT, CODE, Family, Class)                       \
  TEXT(Family, Class, format, 16)                                                  \
  TEXT(Family, Class, messageDestination, 16)                                      \
  TEXT(Family, Class, minimumDisplayTime, 16) /**< kept in the object, not sent */   \
  TEXT(Family, Class, responseRequiredFlag, 16) /**< kept in the object, not sent */

/* The five texts of a display, carried in one object. */
#define TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TEXT, Family, Class) \
  TEXT(Family, Class, format, 16)                                   \
  TEXT(Family, Class, messageContent, 1536)                         \
  TEXT(Family, Class, messageDestination, 16)                       \
  TEXT(Family, Class, minimumDisplayTime, 16)                       \
  TEXT(Family, Class, responseRequiredFlag, 16)

/* The print's own fields. Only the first 15 characters of html are sent, as the output format;
 * escCommand is kept and not sent. */
#define TALLYBROOK_PRINT_FIELDS(TEXT, CODE, Family, Class)                                          \
  TEXT(Family, Class, html, 1088) /**< only its first 15 characters are sent, as the output format */ \
  TEXT(Family, Class, escCommand, 256) /**< kept in the object, not sent */

/* The transmission's own fields. messageToSend is given as text and held Base64-encoded as UTF-8
 * (189 bytes of UTF-8 at most); a message whose encoding does not fit is refused.
 * maximumWaitingTime is kept and not sent. */
#define TALLYBROOK_TRANSMISSION_FIELDS(TEXT, CODE, Family, Class)                                            \
  TEXT(Family, Class, destinationAddress, 16)                                                                \
  TEXT(Family, Class, maximumTransmissionTime, 16)                                                           \
  TEXT(Family, Class, messageToSend, 256) /**< held as Base64 of its UTF-8 form, at most 189 bytes of UTF-8 */ \
  TEXT(Family, Class, maximumWaitingTime, 16) /**< kept in the object, not sent */

/* The NFC tag request's own fields: readCount before the destination block, the other two after
 * it; TALLYBROOK_NFC_TAG_FIELDS lists all three. */
#define TALLYBROOK_NFC_TAG_LEADING_FIELDS(TEXT, CODE, Family, Class) TEXT(Family, Class, readCount, 16)
#define TALLYBROOK_NFC_TAG_TRAILING_FIELDS(TEXT, CODE, Family, Class) \
  TEXT(Family, Class, maxWtgTm, 16)                                   \
  TEXT(Family, Class, messageContent, 1540)
#define TALLYBROOK_NFC_TAG_FIELDS(TEXT, CODE, Family, Class)  \
  TALLYBROOK_NFC_TAG_LEADING_FIELDS(TEXT, CODE, Family, Class) \
  TALLYBROOK_NFC_TAG_TRAILING_FIELDS(TEXT, CODE, Family, Class)

/* The request families of this header that follow the frame, as (field table, item lists,
 * Family, Class); none holds items. Display's message and Print's image are set by functions of
 * their own (below), not from the tables. */
#define TALLYBROOK_DEVICE_FAMILIES(FAMILY)                                               \
  FAMILY(TALLYBROOK_DISPLAY_FIELDS, TALLYBROOK_NO_LISTS, Display, CDisplay)              \
  FAMILY(TALLYBROOK_PRINT_FIELDS, TALLYBROOK_NO_LISTS, Print, CPrint)                    \
  FAMILY(TALLYBROOK_TRANSMISSION_FIELDS, TALLYBROOK_NO_LISTS, Transmission, CTransmission) \
  FAMILY(TALLYBROOK_NFC_TAG_FIELDS, TALLYBROOK_NO_LISTS, NFCTag, CNFCTag)

TALLYBROOK_EXTERN_C_BEGIN

/* Display (18), Print (15), Transmission (16), NFCTag (15): the twelve functions every request
 * family has and one setter per field; besides, the three below. */
TALLYBROOK_DEVICE_FAMILIES(TALLYBROOK_DECLARE_FLAT_FAMILY)
/* Sets the text a CDisplay shows (up to 133119 characters), in the buffer the display and print
 * requests share. */
TALLYBROOK_API bool Display_messageContent(CDisplay* handle, const char* text);
/* Sets the five texts of a CDisplay from a CActionMessageParam, which the host keeps. */
TALLYBROOK_API bool Display_displayContents(CDisplay* handle, const CActionMessageParam* param);
/* Sets the content a CPrint prints (up to 133119 characters), in the buffer the display and print
 * requests share. */
TALLYBROOK_API bool Print_image(CPrint* handle, const char* text);

/* ActionMessageParam (7 functions): create, destroy and one setter per text. */
TALLYBROOK_DECLARE_FLAT_LIFETIME(ActionMessageParam, CActionMessageParam)
TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TALLYBROOK_DECLARE_FLAT_TEXT, ActionMessageParam, CActionMessageParam)

TALLYBROOK_EXTERN_C_END

#endif
