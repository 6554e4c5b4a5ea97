// Where LAN discovery hands pairing documents ("request_auth", "approve_auth", "cancel_auth").
//
// The pairing responder registers its handler here. Until one is registered, or when it
// rejects a document (it cannot be read as a pairing message), the TCP server answers the
// document as an exchange document. A handler may wait (for the pairing code); it must end its
// wait when stop is set. Discovery runs the handler apart from its intake, one "request_auth" at
// a time: another one meanwhile gets the busy answer at once.
#pragma once

#include <functional>
#include <string>

#include "platform/socket.h"

// document: the received text; type: 1, 2 or 3 (GetMessageType); sender: the dotted IPv4 address
// the connection came from. True when handled; reply then holds what to send back on the
// connection (empty: nothing, and the connection is closed).
using AuthMessageHandler = std::function<bool(const std::string& document, int type, const std::string& sender,
                                              const tb::net::StopSignal& stop, std::string* reply)>;
// A discovery document of type "request_auth" read in the responder's role, so the peer's rows
// are stored. sender: the dotted IPv4 address it came from, or null (USB).
using AuthRequestReader = std::function<void(const std::string& document, const char* sender)>;
// The answer to a "request_auth" that arrives while another pairing waits for the cashier's code:
// the pairing's own refusal, sent at once. Empty: the connection is closed without one.
using AuthBusyAnswer = std::function<std::string()>;

void SetAuthMessageHandler(AuthMessageHandler handler);
void SetAuthRequestReader(AuthRequestReader reader);
void SetAuthBusyAnswer(AuthBusyAnswer answer);

bool HandleAuthMessage(const std::string& document, int type, const std::string& sender, const tb::net::StopSignal& stop,
                       std::string* reply);
void ReadAuthRequest(const std::string& document, const char* sender);
std::string AuthBusyReply();
