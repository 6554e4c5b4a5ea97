// Base64 with the standard alphabet and "=" padding, on caller-provided buffers.
#pragma once

// Returns the encoded length (4 * ceil(count / 3)); writes the text and a NUL when out is given.
// -1 for a null input or a negative count.
int Base64Encode(const unsigned char* data, int count, char* out);
// Returns the number of bytes written; with a null out, the upper bound 3 * (n / 4) of the
// trimmed text. -1 for a null text or a negative length, -2 for text that is not Base64.
int Base64Decode(const char* text, int length, unsigned char* out);
