/*
 * Turns a pairing's item into the message lines this register sends, and fills the item with the
 * fresh key pair and random digits those messages depend on. The two request builders that succeed
 * with a key pair write to the item, while the approve builders only read it. ProveKey supplies
 * the encrypted key and the signature wherever a message carries a key, and Build serialises and
 * logs each message. An approve can be signed only once both randoms stand in the item, because
 * SignedContent joins whatever is there.
 */
#include "pairing/auth_messages.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "exchange/current_terminal.h"
#include "pairing/json_document.h"
#include "pairing/pairing_crypto.h"
#include "platform/random.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"

namespace {

constexpr char kModel[] = "ZezIRU";  // the model this register names itself with
// A request and its answer carry the same msgType; the answer is told apart by its code member.
constexpr char kRequestAuth[] = "request_auth";
constexpr char kApproveAuth[] = "approve_auth";
constexpr char kCancelAuth[] = "cancel_auth";

using Member = std::pair<const char*, std::string_view>;

// The members in the order given, duplicates kept, as one compact line with CR LF.
std::string Build(std::initializer_list<Member> members) {
  tb::pairing::Json root(cJSON_CreateObject());
  if (root == nullptr) return std::string();
  // The copy into a std::string ends the text where the view ends: a view of the first four digits
  // has no terminator there, and cJSON would read on into the other four. Adding appends without
  // looking for the key, which is how "random" can stand twice.
  for (const Member& m : members) cJSON_AddItemToObject(root.get(), m.first, cJSON_CreateString(std::string(m.second).c_str()));
  std::string text = tb::pairing::PrintCompact(root.get());
  // An empty text means printing failed. It goes back without CR LF so that the callers' empty()
  // test still sees the failure.
  if (text.empty()) return text;
  text += "\r\n";
  LogAuthMessage("\n", text);
  return text;
}

// The signer's public key proof: eccPub (its DER encrypted under the PTK, Base64) and sign (over
// random1 + random2 + the DER's uppercase hex, Base64).
struct KeyProof {
  std::string eccPub, sign;
};

// ownPublicKey must be the public half of item.eccPri, so each caller passes the field of its own
// role. proof is written only after signing and encrypting have both succeeded.
bool ProveKey(const InstallationConstants& constants, const PtkInputs& ptk, const ST_AuthItem& item,
              const char* ownPublicKey, KeyProof* proof) {
  std::vector<unsigned char> der, encrypted;
  if (!DecodeBase64(ownPublicKey, &der) || der.empty()) return false;
  unsigned char signature[kSignatureBufferSize];
  size_t signatureLength = 0;
  // The signature covers the plain DER, not the encrypted form sent beside it, so the peer has to
  // decrypt eccPub before it can verify sign.
  if (!SignMessage(item.eccPri, SignedContent(item, UpperHex(der.data(), der.size())), signature, &signatureLength))
    return false;
  if (EncryptEccPublicKey(constants, ptk, der.data(), der.size(), &encrypted) != 0) return false;
  proof->eccPub = EncodeBase64(encrypted.data(), encrypted.size());
  proof->sign = EncodeBase64(signature, signatureLength);
  return true;
}

}  // namespace

std::string ThisRegisterSn() {
  char sn[sizeof g_localSN] = {};
  CopyLocalSerialNumber(sn, sizeof sn);
  return sn[0] != '\0' ? std::string(sn) : std::string(kFallbackLocalSN);
}

// On false, out may hold some digits and no terminator, so the caller must not use it.
bool DrawDigits(char (&out)[kPairingCodeDigits + 1]) {
  size_t drawn = 0;
  while (drawn < kPairingCodeDigits) {
    unsigned char bytes[16];
    if (!tb::RandomBytes(bytes, sizeof bytes)) return false;
    // Byte 137 gives '7'; bytes 250 to 255 are skipped, as they would give 0 to 5 a 26th chance
    // against 25 for 6 to 9. A round with too few usable bytes is followed by another.
    for (unsigned char b : bytes)
      if (b < 250 && drawn < kPairingCodeDigits) out[drawn++] = static_cast<char>('0' + b % 10);  // 250 = 25 * 10: no digit favoured
  }
  out[kPairingCodeDigits] = '\0';
  return true;
}

bool IsDigits(std::string_view text, size_t count) {
  if (text.size() != count) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The parts are joined without a separator: 12345678, 87654321 and a tail of AB give
// 1234567887654321AB. Both sides must use this same order or verification fails.
std::string SignedContent(const ST_AuthItem& item, std::string_view tail) {
  std::string content(tb::FieldView(item.random1));
  content.append(tb::FieldView(item.random2)).append(tail);
  return content;
}

// The item is wiped first, so nothing of an earlier pairing can enter this one.
int PackRequestAuth(std::string_view localSn, ST_AuthItem* item, std::string* out) {
  WipeAuthItem(item);
  char code[kPairingCodeDigits + 1];
  if (GenerateEcKeyPair(kPairingInitiator, item) != 0 || !DrawDigits(code)) return 1;
  // The item keeps all eight digits while the message carries only the first half: for 48210937 it
  // sends 4821, and 0937 is left out.
  tb::CopyText(item->random1, code);
  tb::CopyText(item->authType, kAuthTypeDca);
  *out = Build({{"authType", kAuthTypeDca},
                {"initiation", "auto"},
                {"model", kModel},
                {"random", std::string_view(code, kCodeHalfDigits)},
                {"sn", localSn},
                {"msgType", kRequestAuth}});
  OPENSSL_cleanse(code, sizeof code);
  return out->empty() ? 1 : 0;
}

// The item is not wiped here, because sn and random1 must already hold what the initiator
// supplied. On failure it may already carry the new key pair and random2.
int PackRequestAuthAnswer(const InstallationConstants& constants, std::string_view localSn, ST_AuthItem* item,
                          std::string* out) {
  char random2[kPairingCodeDigits + 1];
  if (GenerateEcKeyPair(kPairingResponder, item) != 0 || !DrawDigits(random2)) return 1;
  // random2 has to be in the item before ProveKey runs, since both the PTK inputs and the signed
  // content read it from there.
  tb::CopyText(item->random2, random2);
  tb::CopyText(item->authType, kAuthTypeDca);
  // The initiator's serial number comes first and the responder's second. Here the peer is the
  // initiator; PackApproveAuth passes the local number first, so both sides give the same inputs.
  const PtkInputs ptk{tb::FieldView(item->sn), localSn, tb::FieldView(item->random1), tb::FieldView(item->random2)};
  KeyProof proof;
  if (!ProveKey(constants, ptk, *item, item->eccPubResponder, &proof)) return 1;
  *out = Build({{"authType", kAuthTypeDca},
                {"model", kModel},
                {"random", random2},
                {"sn", localSn},
                {"msgType", kRequestAuth},
                {"random", random2},
                {"eccPub", proof.eccPub},
                {"sign", proof.sign},
                {"code", kCodeSuccess},
                {"message", kMessageSuccess}});
  return out->empty() ? 1 : 0;
}

// code and message must not be null, as each becomes a string_view.
std::string PackRequestAuthRefusal(std::string_view localSn, const char* code, const char* message) {
  return Build({{"authType", kAuthTypeDca},
                {"model", kModel},
                {"sn", localSn},
                {"msgType", kRequestAuth},
                {"code", code},
                {"message", message}});
}

int PackApproveAuth(const InstallationConstants& constants, std::string_view localSn, const ST_AuthItem& item,
                    std::string* out) {
  const PtkInputs ptk{localSn, tb::FieldView(item.sn), tb::FieldView(item.random1), tb::FieldView(item.random2)};
  KeyProof proof;
  if (!ProveKey(constants, ptk, item, item.eccPubInitiator, &proof)) return 1;
  *out = Build({{"authType", kAuthTypeDca},
                {"eccPub", proof.eccPub},
                {"model", kModel},
                {"sign", proof.sign},
                {"sn", localSn},
                {"msgType", kApproveAuth}});
  return out->empty() ? 1 : 0;
}

// Needs datakcv already computed, because the value sent is also the tail of the signed content.
int PackApproveAuthAnswer(std::string_view localSn, const ST_AuthItem& item, std::string* out) {
  unsigned char signature[kSignatureBufferSize];
  size_t signatureLength = 0;
  if (!SignMessage(item.eccPri, SignedContent(item, tb::FieldView(item.datakcv)), signature, &signatureLength))
    return 1;
  *out = Build({{"authType", kAuthTypeDca},
                {"dataKcv", tb::FieldView(item.datakcv)},
                {"model", kModel},
                {"sign", EncodeBase64(signature, signatureLength)},
                {"sn", localSn},
                {"code", kCodeSuccess},
                {"message", kMessageSuccess},
                {"msgType", kApproveAuth}});
  return out->empty() ? 1 : 0;
}

std::string PackCancelAuthAnswer(std::string_view localSn) {
  return Build({{"authType", kAuthTypeDca},
                {"model", kModel},
                {"sn", localSn},
                {"msgType", kCancelAuth},
                {"code", kCodeSuccess},
                {"message", ""}});
}
