// The flat families of the device requests and the display's parameter object, from their field
// tables.
#include "api/flat_functions.h"
#include "tallybrook/tallybrook_device.hpp"

extern "C" {

TALLYBROOK_DEVICE_FAMILIES(TB_DEFINE_FLAT_FAMILY)

bool Display_messageContent(CDisplay* handle, const char* text) {
  return handle != nullptr && handle->messageContent(text);
}
// The member takes its own copy of the host's object, which the host keeps.
bool Display_displayContents(CDisplay* handle, const CActionMessageParam* param) {
  if (handle == nullptr || param == nullptr) return false;
  TB_FLAT_GUARD(handle->displayContents(*param))
}
bool Print_image(CPrint* handle, const char* text) { return handle != nullptr && handle->image(text); }

TB_DEFINE_FLAT_LIFETIME(ActionMessageParam, CActionMessageParam)
TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TB_DEFINE_FLAT_TEXT, ActionMessageParam, CActionMessageParam)

}  // extern "C"
