// The device requests of the class interface: display (with its parameter object), print,
// message transmission and NFC tag read.
#ifndef TALLYBROOK_DEVICE_HPP
#define TALLYBROOK_DEVICE_HPP

#include "tallybrook/tallybrook_device.h"
#include "tallybrook/tallybrook_request.hpp"

// The five texts of a display, handed to CDisplay::displayContents. Each object owns its five
// buffers; a copy gets buffers of its own. A setter refuses text longer than its buffer (false,
// text unchanged), as it does on an object whose buffers could not be allocated.
class TALLYBROOK_API CActionMessageParam {
 public:
  CActionMessageParam();
  // A new object with buffers of its own holding other's five texts.
  CActionMessageParam(const CActionMessageParam& other);
  // Copies other's five texts into this object's own buffers.
  CActionMessageParam& operator=(const CActionMessageParam& other);
  virtual ~CActionMessageParam();
  // The five setters (tallybrook_device.h gives each buffer's size; messageContent takes at most
  // 1535 characters, the others 15): a text is stored when it fits whole, else refused (false).
  TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TALLYBROOK_SETTER_TEXT, ActionMessageParam, CActionMessageParam)

 private:
#define TALLYBROOK_ACTION_MESSAGE_PARAM_BUFFER(Family, Class, name, size) char* m_##name;
  TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TALLYBROOK_ACTION_MESSAGE_PARAM_BUFFER, , )
#undef TALLYBROOK_ACTION_MESSAGE_PARAM_BUFFER
  friend class ::TallybrookRequestAccess;
  friend class CDisplay;
};

// A message on the terminal's screen; the result arrives as ST_Display_Result. The object keeps
// its message text and sends it; other display and print objects do not change it.
class TALLYBROOK_API CDisplay {
  TALLYBROOK_REQUEST_CLASS(TALLYBROOK_DISPLAY_FIELDS, Display, CDisplay)

 public:
  // The text shown, up to 133119 characters; longer text is refused.
  bool messageContent(const char* text);
  // Takes all five texts of param; the caller's object is left as it was.
  bool displayContents(CActionMessageParam param);
};

// A document printed by the terminal; the result arrives as ST_Print_Result. The object keeps its
// image and sends it, like a display its message.
class TALLYBROOK_API CPrint {
  TALLYBROOK_REQUEST_CLASS(TALLYBROOK_PRINT_FIELDS, Print, CPrint)

 public:
  // The content printed, up to 133119 characters; longer text is refused.
  bool image(const char* text);
};

// A message the terminal sends on to a network address; the result arrives as
// ST_Transmission_Result with what the terminal received back.
class TALLYBROOK_API CTransmission {
  TALLYBROOK_REQUEST_CLASS(TALLYBROOK_TRANSMISSION_FIELDS, Transmission, CTransmission)
};

// An NFC tag read by the terminal; the result arrives as ST_NFCTag_Result.
class TALLYBROOK_API CNFCTag {
  TALLYBROOK_REQUEST_MEMBERS(NFCTag, CNFCTag)

 public:
  // Copies every field of other.
  CNFCTag(const CNFCTag& other) = default;
  // The setters of the request's own fields (tallybrook_device.h gives their widths): a text is
  // stored when it fits its field whole; a longer text or a null is refused (false).
  TALLYBROOK_NFC_TAG_FIELDS(TALLYBROOK_SETTER_TEXT, TALLYBROOK_SETTER_CODE, NFCTag, CNFCTag)

 private:
  TALLYBROOK_REQUEST_HEAD_FIELDS(NFCTag)
  TALLYBROOK_NFC_TAG_LEADING_FIELDS(TALLYBROOK_MEMBER_TEXT, TALLYBROOK_MEMBER_CODE, NFCTag, CNFCTag)
  TALLYBROOK_DESTINATION_FIELDS(TALLYBROOK_MEMBER_DESTINATION)
  TALLYBROOK_NFC_TAG_TRAILING_FIELDS(TALLYBROOK_MEMBER_TEXT, TALLYBROOK_MEMBER_CODE, NFCTag, CNFCTag)
};

#endif
