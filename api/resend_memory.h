// When a request object may send again under the exchange identification it last sent.
//
// A resend under the same identification tells the terminal "this is the request you may already
// have carried out", so it is allowed only for the very same request, and only when its exchange
// ended without the terminal's final result (a time-out, a lost line, an unreadable reply). Any
// other start gets a new identification, so that a message-status inquiry for an identification
// always names one request.
#pragma once

#include <string_view>

namespace tb {

// At a start, before the target is chosen: clears exchangeId (the object's own field, 64 wide)
// unless it is the identification this object last sent and that exchange ended without a final
// result. A cleared field makes the worker, or the terminal choice, take a new identification.
void KeepExchangeIdForResend(const void* object, int id, char* exchangeId);

// In the worker, with the document packed under exchangeId: true when exchangeId is the one this
// object last sent, and the object's fields and the document (its times aside) are those of that
// exchange, so it may go out again under it. An identification this object did not send before
// (a new one, or one the terminal choice made for this start) is the worker's to use: true.
bool MayResendUnder(const void* object, int id, const char* exchangeId, std::string_view fields,
                    std::string_view document);

// The object has sent document, made of its fields, under exchangeId.
void RememberSentExchange(const void* object, int id, const char* exchangeId, std::string_view fields,
                          std::string_view document);
// The object's exchange has ended; withResult: through the terminal's final result.
void NoteExchangeEnded(const void* object, int id, bool withResult);
// The object is going away.
void ForgetSentExchange(const void* object);

}  // namespace tb
