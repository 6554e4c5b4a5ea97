/*
 * Remembers the last exchange each request object sent and how it ended, and decides from that
 * whether its identification may be used again. RememberSentExchange stores an entry,
 * NoteExchangeEnded marks its end, and KeepExchangeIdForResend and MayResendUnder judge by both.
 * Entries are found by address but count only when the object's number matches too. One lock
 * guards the map.
 */
#include "api/resend_memory.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "runtime/library_residence.h"

namespace tb {
namespace {

struct SentExchange {
  int id = 0;                // the object's number (a later object at the same address differs)
  std::string exchangeId;
  std::string fields;        // the object's own fields as sent
  std::string document;      // the document as sent, its times left out
  // Until this is set the exchange counts as under way, and its identification is not granted
  // again.
  bool ended = false;
  bool withResult = false;
};

struct SentExchanges {
  std::mutex lock;  // guards byObject
  std::unordered_map<const void*, SentExchange> byObject;
};

tb::ProcessWide<SentExchanges> g_sentExchanges;

// The elements whose text changes with every send of one request. A transaction time the host
// gave is one of the object's fields, compared as such.
struct PerSendElement {
  std::string_view open;
  std::string_view close;
};
constexpr PerSendElement kPerSendElements[] = {{"<CreDtTm>", "</CreDtTm>"},
                                               {"<TxDtTm>", "</TxDtTm>"},
                                               {"<TracDtTmIn>", "</TracDtTmIn>"},
                                               {"<TracDtTmOut>", "</TracDtTmOut>"}};

// The document with the text of every per-send element left out.
std::string WithoutSendTimes(std::string_view document) {
  std::string out;
  out.reserve(document.size());
  size_t pos = 0;
  while (pos < document.size()) {
    size_t cut = std::string_view::npos;
    size_t resume = std::string_view::npos;
    for (const PerSendElement& element : kPerSendElements) {
      const size_t at = document.find(element.open, pos);
      // Keeps the earliest element found from pos on, whatever its place in the table, so no later
      // cut skips over an earlier one.
      if (at == std::string_view::npos || (cut != std::string_view::npos && at >= cut)) continue;
      const size_t end = document.find(element.close, at + element.open.size());
      // An element that is never closed stays in the output as it is.
      if (end == std::string_view::npos) continue;
      cut = at + element.open.size();
      resume = end;
    }
    if (cut == std::string_view::npos) {
      out.append(document.substr(pos));
      break;
    }
    out.append(document.substr(pos, cut - pos));
    // Resumes at the closing tag, which the next round copies; pos has moved past the opening tag,
    // so the loop always advances.
    pos = resume;
  }
  return out;
}

}  // namespace

void KeepExchangeIdForResend(const void* object, int id, char* exchangeId) {
  if (exchangeId == nullptr || exchangeId[0] == '\0') return;
  SentExchanges& sent = *g_sentExchanges;
  std::lock_guard<std::mutex> hold(sent.lock);
  const auto found = sent.byObject.find(object);
  // The length is capped at 64 because an identification may fill the field with no terminator.
  const bool resend = found != sent.byObject.end() && found->second.id == id && found->second.ended &&
                      !found->second.withResult && found->second.exchangeId == std::string_view(exchangeId, strnlen(exchangeId, 64));
  if (!resend) std::memset(exchangeId, 0, 64);
}

bool MayResendUnder(const void* object, int id, const char* exchangeId, std::string_view fields,
                    std::string_view document) {
  if (exchangeId == nullptr || exchangeId[0] == '\0') return true;
  SentExchanges& sent = *g_sentExchanges;
  std::lock_guard<std::mutex> hold(sent.lock);
  const auto found = sent.byObject.find(object);
  if (found == sent.byObject.end() || found->second.id != id || found->second.exchangeId != exchangeId) return true;
  // Both sides have their send times removed, so a resend that differs only in those still
  // matches.
  return found->second.ended && !found->second.withResult && found->second.fields == fields &&
         found->second.document == WithoutSendTimes(document);
}

void RememberSentExchange(const void* object, int id, const char* exchangeId, std::string_view fields,
                          std::string_view document) {
  if (object == nullptr || exchangeId == nullptr) return;
  SentExchange entry;
  entry.id = id;
  entry.exchangeId = exchangeId;
  entry.fields = fields;
  entry.document = WithoutSendTimes(document);
  SentExchanges& sent = *g_sentExchanges;
  std::lock_guard<std::mutex> hold(sent.lock);
  // Replaces the object's earlier entry, which also resets ended and withResult to false for the
  // new exchange.
  sent.byObject[object] = std::move(entry);
}

void NoteExchangeEnded(const void* object, int id, bool withResult) {
  SentExchanges& sent = *g_sentExchanges;
  std::lock_guard<std::mutex> hold(sent.lock);
  const auto found = sent.byObject.find(object);
  // A late end from an object that has since been replaced at this address must not mark the newer
  // one's exchange.
  if (found == sent.byObject.end() || found->second.id != id) return;
  found->second.ended = true;
  found->second.withResult = withResult;
}

// UnregisterLiveRequest calls this with the registry's lock held, so code holding sent.lock must
// not call into the registry.
void ForgetSentExchange(const void* object) {
  SentExchanges& sent = *g_sentExchanges;
  std::lock_guard<std::mutex> hold(sent.lock);
  sent.byObject.erase(object);
}

}  // namespace tb
