#include "discovery/discovery_documents.h"

#include <cjson/cJSON.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "discovery/local_address.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"

namespace {

struct JsonFree {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

std::string NowText() {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, tb::NowMillis());
  return text;
}

std::string Printed(cJSON* root) {
  char* printed = cJSON_PrintUnformatted(root);
  std::string text = printed != nullptr ? printed : "";
  cJSON_free(printed);
  return text;
}

int CopyOut(const std::string& text, char* out, size_t size) {
  if (out == nullptr || size == 0) return -1;
  if (text.size() >= size) {
    out[0] = '\0';
    return -1;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

const char* TransportWord(int mode) { return mode == kDiscoverUsb ? "usb" : "http"; }

}  // namespace

std::string Md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

std::string AnnounceSignature(std::string_view time, std::string_view constant) {
  std::string timeAndConstant(time);
  timeAndConstant += constant;
  return Md5Hex(Md5Hex(time) + Md5Hex(timeAndConstant) + std::string(constant));
}

std::string ExchangeSignature(int mode, std::string_view sn, std::string_view address, std::string_view time) {
  return DescriptionSignature({sn, address, TransportWord(mode), kRegisterModel, time, "[{}]"});
}

std::string DescriptionSignature(const SignedDescription& d) {
  std::string bean = "DiscoverHandshakeBean{sn='";
  bean.append(d.sn).append("', address='").append(d.address).append("', parameter='").append(d.parameter);
  bean.append("', model='").append(d.model).append("', time='").append(d.time).append("', services=");
  bean.append(d.services).append("}");
  return Md5Hex(Md5Hex(bean) + std::string(d.time));
}

std::string BuildAnnouncement(std::string_view time, std::string_view constant) {
  std::string text = "{\"isP2p\":false,\"signature\":\"";
  text.append(AnnounceSignature(time, constant)).append("\",\"time\":\"").append(time).append("\"}");
  return text;
}

std::string BuildExchangeDocument(int mode, bool reply, std::string_view sn, std::string_view localIp,
                                  std::string_view time) {
  const std::string address =
      mode == kDiscoverUsb ? std::string("USB") : std::string(localIp) + ":" + kRegisterLanPort;
  const std::string snText(sn), timeText(time);
  Json root(cJSON_CreateObject());
  cJSON* object = root.get();
  cJSON_AddStringToObject(object, "address", address.c_str());
  cJSON* authTypes = cJSON_AddArrayToObject(object, "authTypes");
  cJSON_AddItemToArray(authTypes, cJSON_CreateString("DCA"));
  cJSON_AddStringToObject(object, "msgType", "exchange");
  if (reply) {
    cJSON_AddNumberToObject(object, "authStatus", 0);
    cJSON_AddStringToObject(object, "code", "SUCC");
    cJSON_AddStringToObject(object, "message", "successful!");
  }
  cJSON_AddTrueToObject(object, "isCommuincationDevice");  // the peers spell the key so
  cJSON_AddFalseToObject(object, "isP2p");
  cJSON_AddFalseToObject(object, "isPeripheral");
  cJSON_AddStringToObject(object, "model", kRegisterModel);
  cJSON_AddStringToObject(object, "parameter", TransportWord(mode));
  cJSON_AddBoolToObject(object, "requireResponse", reply ? 0 : 1);
  cJSON* services = cJSON_AddArrayToObject(object, "services");
  cJSON_AddItemToArray(services, cJSON_CreateObject());
  cJSON_AddStringToObject(object, "signature", ExchangeSignature(mode, snText, address, timeText).c_str());
  cJSON_AddStringToObject(object, "sn", snText.c_str());
  cJSON_AddStringToObject(object, "time", timeText.c_str());
  return Printed(object) + "\r\n";
}

int PackDiscoverSignature(char* out, size_t size, const char* constant) {
  return CopyOut(BuildAnnouncement(NowText(), constant != nullptr ? constant : ""), out, size);
}

int PackDiscoverMessage(char* out, size_t size, int mode, bool reply) {
  char sn[64] = {};
  CopyLocalSerialNumber(sn, sizeof sn);
  if (sn[0] == '\0') {
    EnsureLocalSerialNumber(nullptr);
    CopyLocalSerialNumber(sn, sizeof sn);
  }
  std::string localIp;
  if (mode != kDiscoverUsb) localIp = EnsureLocalIp();
  return CopyOut(BuildExchangeDocument(mode, reply, sn, localIp, NowText()), out, size);
}

AnnouncementCheck CheckAnnouncement(const char* data, size_t length, const char* constant) {
  if (data == nullptr || length == 0) return AnnouncementCheck::kUnreadable;
  Json root(cJSON_ParseWithLength(data, length));
  if (!cJSON_IsObject(root.get())) return AnnouncementCheck::kUnreadable;
  const cJSON* time = cJSON_GetObjectItem(root.get(), "time");
  const cJSON* signature = cJSON_GetObjectItem(root.get(), "signature");
  if (!cJSON_IsString(time) || !cJSON_IsString(signature)) return AnnouncementCheck::kIncomplete;
  const std::string expected = AnnounceSignature(time->valuestring, constant != nullptr ? constant : "");
  const char* given = signature->valuestring;
  if (std::strlen(given) != expected.size()) return AnnouncementCheck::kBadSignature;
  for (size_t i = 0; i < expected.size(); ++i)  // hexadecimal digits in either case
    if (std::toupper(static_cast<unsigned char>(given[i])) != expected[i]) return AnnouncementCheck::kBadSignature;
  return AnnouncementCheck::kSigned;
}

AnnouncementCheck CheckExchangeSignature(const char* data, size_t length) {
  if (data == nullptr || length == 0) return AnnouncementCheck::kUnreadable;
  Json root(cJSON_ParseWithLength(data, length));
  if (!cJSON_IsObject(root.get())) return AnnouncementCheck::kUnreadable;
  const char* const kSignedKeys[] = {"sn", "address", "parameter", "model", "time", "signature"};
  const char* value[6] = {};
  for (size_t i = 0; i < 6; ++i) {
    const cJSON* item = cJSON_GetObjectItem(root.get(), kSignedKeys[i]);  // any case, first occurrence
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return AnnouncementCheck::kIncomplete;
    value[i] = item->valuestring;
  }
  cJSON* services = cJSON_GetObjectItem(root.get(), "services");
  if (services == nullptr) return AnnouncementCheck::kIncomplete;
  const std::string servicesText = Printed(services);
  const std::string expected = DescriptionSignature({value[0], value[1], value[2], value[3], value[4], servicesText});
  const char* given = value[5];
  if (std::strlen(given) != expected.size()) return AnnouncementCheck::kBadSignature;
  for (size_t i = 0; i < expected.size(); ++i)  // hexadecimal digits in either case
    if (std::toupper(static_cast<unsigned char>(given[i])) != expected[i]) return AnnouncementCheck::kBadSignature;
  return AnnouncementCheck::kSigned;
}

const char* ExchangeCheckText(AnnouncementCheck check) {
  return check == AnnouncementCheck::kIncomplete ? "a member of the signed description is missing or not a text"
                                                 : AnnouncementCheckText(check);
}

const char* AnnouncementCheckText(AnnouncementCheck check) {
  switch (check) {
    case AnnouncementCheck::kSigned: return "signed";
    case AnnouncementCheck::kUnreadable: return "not a JSON object";
    case AnnouncementCheck::kIncomplete: return "no time or signature";
    case AnnouncementCheck::kBadSignature: return "signature does not match";
  }
  return "unknown";
}

int GetMessageType(const char* text, size_t length) {
  if (text == nullptr || length == 0) return kMessageUnknown;
  Json root(cJSON_ParseWithLength(text, length));
  if (root == nullptr) {
    LogAtMostOnceASecond("\nFail->%s", DocumentOpening(text, length).c_str());
    return kMessageUnknown;
  }
  const cJSON* type = cJSON_GetObjectItem(root.get(), "msgType");
  if (!cJSON_IsString(type)) return kMessageUnknown;
  static const struct {
    const char* name;
    int type;
  } kTypes[] = {{"exchange", kMessageExchange},
                {"request_auth", kMessageRequestAuth},
                {"approve_auth", kMessageApproveAuth},
                {"cancel_auth", kMessageCancelAuth}};
  for (const auto& known : kTypes)
    if (std::strcmp(type->valuestring, known.name) == 0) return known.type;
  return kMessageUnknown;
}

std::string DocumentOpening(const char* text, size_t length) {
  constexpr size_t kShown = 64;
  std::string opening = tb::EscapeUnsafeText(std::string_view(text, std::min(length, kShown)));
  if (length > kShown) opening += "...";
  return opening;
}
