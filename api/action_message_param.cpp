// CActionMessageParam: five text buffers of its own, allocated without throwing. A buffer that
// could not be allocated stays null; its setter then refuses, and nothing frees it.
#include <cstddef>
#include <cstring>
#include <new>

#include "api/request_frame.h"
#include "tallybrook/tallybrook_device.hpp"

namespace {

// A zeroed buffer of size bytes, or null.
char* NewBuffer(size_t size) { return new (std::nothrow) char[size](); }

// Copies a buffer's whole content into another of the same size; nothing when either is missing.
void CopyBuffer(char* to, const char* from, size_t size) {
  if (to != nullptr && from != nullptr) std::memcpy(to, from, size);
}

// A setter: text that does not fit (its terminator included), is not document text
// (api/setter_text.h), or is null, is refused; so is any text for a buffer that is missing.
bool StoreText(char* buffer, size_t size, const char* text) {
  return buffer != nullptr && tb::StoreSetterText(buffer, size, size, text);
}

}  // namespace

#define TB_PARAM_ALLOCATE(Family, Class, name, size) m_##name = NewBuffer(size);
#define TB_PARAM_COPY(Family, Class, name, size) CopyBuffer(m_##name, other.m_##name, size);
#define TB_PARAM_FREE(Family, Class, name, size) \
  delete[] m_##name;                             \
  m_##name = nullptr;
#define TB_PARAM_SETTER(Family, Class, name, size) \
  bool Class::name(const char* text) { return StoreText(m_##name, size, text); }

CActionMessageParam::CActionMessageParam() {
  TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TB_PARAM_ALLOCATE, , )
}

CActionMessageParam::CActionMessageParam(const CActionMessageParam& other) {
  TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TB_PARAM_ALLOCATE, , )
  TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TB_PARAM_COPY, , )
}

// Each object keeps its own buffers: assignment copies contents, never pointers.
CActionMessageParam& CActionMessageParam::operator=(const CActionMessageParam& other) {
  if (this != &other) {
    TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TB_PARAM_COPY, , )
  }
  return *this;
}

CActionMessageParam::~CActionMessageParam() { TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TB_PARAM_FREE, , ) }

TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(TB_PARAM_SETTER, ActionMessageParam, CActionMessageParam)

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <>
struct TallybrookRequestAccess::Layout<CActionMessageParam> {
  static_assert(offsetof(CActionMessageParam, m_format) == 8);  // after the table pointer
  static_assert(offsetof(CActionMessageParam, m_responseRequiredFlag) == 8 + 4 * 8);
  static_assert(sizeof(CActionMessageParam) == 48);
};
