// The content of display and print requests: the display's message, the print's image.
//
// Each request object keeps the content it was given, held beside it and keyed by its address
// (the exported layouts have no room for up to 133119 characters): creating, filling or
// destroying another request never changes it. The casp writer reads the content of the message
// it writes from the shared buffer g_displayContent; the worker loads the request's own content
// into it, holding g_csDisplayContent, just before it writes the message.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// Replaces the request's content with text; false, content unchanged, for a null text, one that
// does not fit (133119 characters at most) or one that is not document text (api/setter_text.h).
bool SetRequestContent(const void* request, const char* text);
bool SetRequestContent(const void* request, std::string_view text);
// The request's content (empty when none was given); never null.
std::shared_ptr<const std::string> RequestContent(const void* request);
// The request is going away.
void ForgetRequestContent(const void* request);
// An assignment: to gets from's content.
void CopyRequestContent(const void* to, const void* from);

// The shared buffer the writer reads. Every write holds g_csDisplayContent.
void ClearDisplayContent();
// Replaces the shared buffer's text; false, unchanged, for a null text or one that does not fit.
bool SetDisplayContent(const char* text);
bool SetDisplayContent(std::string_view text);
