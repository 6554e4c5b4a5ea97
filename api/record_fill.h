// Filling a request record from a request's own fields.
#pragma once

#include <cstddef>

#include "platform/text.h"

namespace tb {

// Copies a request field into its record field. The record field is at least as wide, so what
// the host set goes out whole.
template <size_t N, size_t M>
void PutField(char (&recordField)[N], const char (&requestField)[M]) {
  static_assert(N >= M, "a record field must hold the whole request field");
  CopyText(recordField, FieldView(requestField));
}

}  // namespace tb
