// The one content buffer that display and print requests share (g_displayContent): the message
// of the next display and the image of the next print. Every write holds g_csDisplayContent; the
// casp writer holds it too while it copies the content into the message.
#pragma once

#include <string_view>

// Empties the content.
void ClearDisplayContent();
// Replaces the content with text; false, content unchanged, for a null text, one that does not
// fit (133119 characters at most) or one that is not document text (api/setter_text.h).
bool SetDisplayContent(const char* text);
// The same for a text of a known length (a buffer that need not be terminated).
bool SetDisplayContent(std::string_view text);
