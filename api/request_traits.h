// The optional members of a request class's traits (request_frame.h lists the required ones),
// each with the default that a traits structure without it gets:
//
//   static void CompleteLanResult(const Response&, Result&);  // LAN result fields the shared
//                                               // builder fills otherwise
//   static void OnConstruct();                  // runs after the constructor has cleared the object
//   static void OnDestruct(const void* request);  // runs as the object goes
//   static constexpr bool kSendsOwnContent;     // the message carries the object's own display
//                                               // content (api/display_content.h); default false
//   static constexpr bool kTraceBlock;          // the device header's trace block is filled (the
//                                               // terminal's transport word, this register and the
//                                               // time twice); default false
//   static constexpr bool kJournalMessage;      // the request's text is journalled with its
//                                               // exchange row; default true
//   static void OnMissingChannel(const ST_TerminalInfo&);  // runs before the missing-channel report
//   static constexpr bool kReplyMsgFctnOptional;  // a reply without Hdr/MsgFctn passes the check of
//                                               // kReplyMsgFctn (a present one must match); default
//                                               // false
#pragma once

#include "runtime/log.h"
#include "runtime/terminal_records.h"

// The values of the required members that most classes share: a reply judged by its message
// element and exchange identification, logged without its length; only LAN routes in the
// header, no header service type from the choice, no transaction reference of its own in the
// result; lifetime log lines. A class's traits derive from it and say what differs.
struct RequestTraitsDefaults {
  // The message function and the service content of the reply are not checked: only its
  // message element (the class's kReplyRoot) and its exchange identification.
  static constexpr const char* kReplyMsgFctn = nullptr;
  static constexpr const char* kReplyServiceContent = nullptr;
  static constexpr bool kReplyLogLength = false;
  static constexpr bool kLogsLifetime = true;
  static constexpr bool kDeviceRoutes = false;
  static constexpr bool kHeaderServiceTypeFromChoice = false;
  static constexpr bool kEchoesTransactionReference = false;
};

namespace tb::traits {

template <class Traits>
void AfterConstruction() {
  if constexpr (requires { Traits::OnConstruct(); }) Traits::OnConstruct();
}

template <class Traits>
void BeforeDestruction(const void* request) {
  if constexpr (requires { Traits::OnDestruct(request); }) Traits::OnDestruct(request);
}

template <class Traits>
constexpr bool SendsOwnContent() {
  if constexpr (requires { Traits::kSendsOwnContent; }) {
    return Traits::kSendsOwnContent;
  } else {
    return false;
  }
}

template <class Traits>
constexpr bool ReplyMessageFunctionOptional() {
  if constexpr (requires { Traits::kReplyMsgFctnOptional; }) {
    return Traits::kReplyMsgFctnOptional;
  } else {
    return false;
  }
}

template <class Traits>
constexpr bool WritesTraceBlock() {
  if constexpr (requires { Traits::kTraceBlock; }) {
    return Traits::kTraceBlock;
  } else {
    return false;
  }
}

template <class Traits>
constexpr bool JournalsMessage() {
  if constexpr (requires { Traits::kJournalMessage; }) {
    return Traits::kJournalMessage;
  } else {
    return true;
  }
}

template <class Traits>
void BeforeMissingChannelReport(const ST_TerminalInfo& terminal) {
  if constexpr (requires { Traits::OnMissingChannel(terminal); }) Traits::OnMissingChannel(terminal);
}

}  // namespace tb::traits
