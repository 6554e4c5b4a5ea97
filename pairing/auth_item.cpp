#include "pairing/auth_item.h"

#include <openssl/crypto.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "discovery/terminal_admission.h"
#include "pairing/json_document.h"
#include "pairing/pairing_session.h"
#include "pairing/pairing_crypto.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"
#include "store/terminal_db.h"

using tb::pairing::Json;

namespace {

enum class When { kAlways, kOnSuccess };

// One member of a received message and the field it fills.
struct MemberRule {
  const char* key;
  size_t offset;
  size_t size;
  When when;
};

#define TB_FIELD(name) offsetof(ST_AuthItem, name), sizeof(ST_AuthItem::name)

// Common members first: the conditions below read the code they leave.
const MemberRule kCommonMembers[] = {
    {"sn", TB_FIELD(sn), When::kAlways},           {"code", TB_FIELD(code), When::kAlways},
    {"model", TB_FIELD(model), When::kAlways},     {"authType", TB_FIELD(authType), When::kAlways},
    {"msgType", TB_FIELD(msgType), When::kAlways}, {"message", TB_FIELD(message), When::kAlways},
};
const MemberRule kInitiatorMembers[] = {  // what the responder answers
    {"random", TB_FIELD(random2), When::kOnSuccess},
    {"eccPub", TB_FIELD(eccPubResponder), When::kOnSuccess},
    {"datakcv", TB_FIELD(datakcv), When::kOnSuccess},
    {"sign", TB_FIELD(sign), When::kOnSuccess},
};
const MemberRule kResponderMembers[] = {  // what the initiator sends
    {"random", TB_FIELD(random1), When::kAlways},
    {"eccPub", TB_FIELD(eccPubInitiator), When::kAlways},
    {"datakcv", TB_FIELD(datakcv), When::kOnSuccess},
    {"sign", TB_FIELD(sign), When::kAlways},
};

#undef TB_FIELD

// Members whose values the log never shows.
const char* const kHiddenMembers[] = {"random"};

enum class Applied { kOk, kRefused };

template <size_t N>
Applied Apply(const cJSON* root, const MemberRule (&rules)[N], ST_AuthItem* item) {
  const bool success = std::strcmp(item->code, "SUCC") == 0;
  for (const MemberRule& rule : rules) {
    const cJSON* member = cJSON_GetObjectItem(root, rule.key);  // any case, first occurrence
    if (member == nullptr || (rule.when == When::kOnSuccess && !success)) continue;
    if (!cJSON_IsString(member) || member->valuestring == nullptr) return Applied::kRefused;
    const size_t length = std::strlen(member->valuestring);
    // No member holds a control character, bytes that are not well-formed UTF-8 or a bidirectional
    // control: one that did would be logged and stored as it came. A serial number with a blank at
    // an end would pass for the one without.
    if (length >= rule.size || tb::FindTextFault(member->valuestring) != tb::TextFault::kNone ||
        (rule.offset == offsetof(ST_AuthItem, sn) && tb::HasBlankAtEnds(member->valuestring)))
      return Applied::kRefused;
    char* field = reinterpret_cast<char*>(item) + rule.offset;
    std::memset(field, 0, rule.size);
    std::memcpy(field, member->valuestring, length);
  }
  return Applied::kOk;
}

}  // namespace

void WipeAuthItem(ST_AuthItem* item) { OPENSSL_cleanse(item, sizeof *item); }

bool ReadAuthMessage(const char* text, size_t length, int role, ST_AuthItem* item) {
  if (text == nullptr || length == 0 || item == nullptr) return false;
  Json root(cJSON_ParseWithLength(text, length));
  if (!cJSON_IsObject(root.get())) {
    LogAtMostOnceASecond("\nFail->(%zu bytes, not a JSON object)\n", length);
    return false;
  }
  ST_AuthItem read;
  std::memcpy(&read, item, sizeof read);
  bool ok = Apply(root.get(), kCommonMembers, &read) == Applied::kOk;
  if (ok && role == kPairingInitiator) ok = Apply(root.get(), kInitiatorMembers, &read) == Applied::kOk;
  if (ok && role == kPairingResponder) ok = Apply(root.get(), kResponderMembers, &read) == Applied::kOk;
  if (ok) std::memcpy(item, &read, sizeof read);
  else LogAtMostOnceASecond("\nFail->a member is not a text or does not fit its field\n");
  WipeAuthItem(&read);
  return ok;
}

bool RecordAuthPeer(const ST_AuthItem& item, const char* sender) {
  if (item.sn[0] == '\0') return false;  // rows keyed on no terminal would be nobody's
  // A paired terminal's rows change only through the peer at the address it was paired at.
  if (ClaimFromOutsidePin(item.sn, sender)) {
    const std::string pinned = PinnedAddress(item.sn);
    LogAtMostOnceASecond("pairing rows of %s not written: it is paired at %s and the message came from %s\n", item.sn,
                         pinned.empty() ? "no known address" : pinned.c_str(), sender);
    return false;
  }
  // A stranger naming serial numbers at will must not grow the pairing tables.
  if (!IsKnownTerminal(item.sn) && !IsPairingPeer(item.sn)) {
    LogAtMostOnceASecond("pairing rows of %s not written: the terminal is neither known nor pairing\n", item.sn);
    return false;
  }
  char now[32];
  std::snprintf(now, sizeof now, "%" PRId64, tb::NowMillis());
  CTerminalDB* db = CTerminalDB::GetInstance();
  db->InsertTerminalAuthInfo(item.sn, "", item.authType, "", now);
  db->InsertTerminalCertKeyInfo(item.sn, item.eccPri, item.eccPubResponder, item.random1, item.random2, "", "");
  return true;
}

bool UnPackAuthItem(const char* text, size_t length, int role, ST_AuthItem* item, const char* sender) {
  if (!ReadAuthMessage(text, length, role, item)) return false;
  if (RecordAuthPeer(*item, sender)) LogAuthMessage("\n", std::string_view(text, length));
  return true;
}

void LogAuthMessage(const char* label, std::string_view text) {
  if (!g_logEnabled.load()) return;
  // A label's opening line break is the format's own; the log writes a value's out.
  const bool newLine = label[0] == '\n';
  if (newLine) ++label;
  Json root(cJSON_ParseWithLength(text.data(), text.size()));
  if (!cJSON_IsObject(root.get())) {
    LogPrintf(newLine ? "\n%s(%zu bytes, not a JSON object)\n" : "%s(%zu bytes, not a JSON object)\n", label,
              text.size());
    return;
  }
  Json shown(cJSON_CreateObject());
  for (const cJSON* member = root->child; member != nullptr && shown != nullptr; member = member->next) {
    if (member->string == nullptr) continue;
    bool hide = false;
    for (const char* hidden : kHiddenMembers) hide = hide || tb::EqualsIgnoreCase(member->string, hidden);
    cJSON_AddItemToObject(shown.get(), member->string, hide ? cJSON_CreateString("****") : cJSON_Duplicate(member, true));
  }
  LogPrintf(newLine ? "\n%s%s\n" : "%s%s\n", label, tb::pairing::PrintCompact(shown.get()).c_str());
}
