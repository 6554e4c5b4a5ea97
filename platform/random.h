#pragma once

#include <cstddef>

namespace tb {
// Fills buffer with bytes from the kernel's random source; false when it cannot.
bool RandomBytes(void* buffer, size_t size);
}  // namespace tb
