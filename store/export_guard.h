// Exported functions never let an exception reach the host: the only one the store can raise is
// an allocation failure, which is answered with the function's failure value.
#pragma once

#include <sqlite3.h>

namespace tb::store {

inline constexpr int kOutOfMemory = SQLITE_NOMEM;

template <typename Result, typename Body>
Result NoThrow(Result onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

template <typename Body>
void NoThrow(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// Hands a raw table to a host's out-pointers: a null table pointer cannot take the result (-3004),
// null counts are skipped. reader(table, rows, columns) is the store's table reader.
template <typename Reader>
int ForwardTable(char*** table, int* rows, int* columns, Reader&& reader) noexcept {
  if (table == nullptr) return -3004;
  return NoThrow(-3004, [&] {
    int rowCount = 0;
    int columnCount = 0;
    int rc = reader(table, &rowCount, &columnCount);
    if (rows != nullptr) *rows = rowCount;
    if (columns != nullptr) *columns = columnCount;
    return rc;
  });
}

}  // namespace tb::store
