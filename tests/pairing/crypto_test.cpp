// Pairing's cryptography: HKDF against RFC 5869, every derived value against the simulated
// terminal's independent implementation, the wrapping of public keys under the pairwise key, and
// the refusal of keys and signatures that are not what they claim.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pairing/auth_item.h"
#include "pairing/pairing_crypto.h"
#include "pairing_fixture.h"
#include "test_support.h"

namespace {

using pairingtest::Member;

// A fixed P-256 public key, so the wrapping cases below are the same on every run.
const char kFixedP256Public[] =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE1BBGe34b5Qlefb+TGKPN/RaNvKuwXKmppH5wGwcBjEW9kIuhCDbqeD8E1gFktaZRKVBtG59yczzcA"
    "lhL8Gk4bQ==";
const char kP384Public[] =
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEcfc2sS6fhfAuAXf4t+bkDVNnA5s8C/+qvPJQfJ6vIKW4TEixlzqGz+qt9aVRewopYfYv4lUM9P1aK4uw"
    "3fdnp/F2I5qz19mXSksA6hLnkhsH/2sxHXkeTdhZaImSAYQE";
const char kP384Private[] =
    "MIGkAgEBBDAIaJFFlwa+1swROBTZQxsYX3xQY5qi4LENc77BD1F2IfeYu/P2ODleLR4h62R5/eGgBwYFK4EEACKhZANiAARx9zaxLp+F8C4Bd/"
    "i35uQNU2cDmzwL/6q88lB8nq8gpbhMSLGXOobP6q31pVF7Cilh9i/iVQz0/Vori7Dd92en8XYjmrPX2ZdKSwDqEueSGwf/azEdeR5N2FloiZIBhAQ=";

std::vector<unsigned char> Bytes(const std::string& base64) {
  std::vector<unsigned char> out;
  EXPECT_TRUE(DecodeBase64(base64, &out));
  return out;
}

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(PairingCryptoTest, HkdfMatchesRfc5869TestCase1) {
  const std::vector<unsigned char> ikm(22, 0x0b);
  const std::vector<unsigned char> salt = FromHex("000102030405060708090a0b0c");
  const std::vector<unsigned char> info = FromHex("f0f1f2f3f4f5f6f7f8f9");
  unsigned char okm[42];
  ASSERT_EQ(HkdfSha256("SHA256", salt.data(), salt.size(), ikm.data(), ikm.size(), info.data(), info.size(), okm,
                       sizeof okm),
            okm);
  EXPECT_EQ(UpperHex(okm, sizeof okm),
            "3CB25F25FAACD57A90434F64D0362F2A2D2D0A90CF1A5A4C5DB02D56ECC4C5BF34007208D5B887185865");
  std::vector<unsigned char> tooLong(255 * 32 + 1);
  EXPECT_EQ(HkdfSha256("SHA256", salt.data(), salt.size(), ikm.data(), ikm.size(), info.data(), info.size(),
                       tooLong.data(), tooLong.size()),
            nullptr);
}

TEST(PairingCryptoTest, EachRoleKeepsItsNewPublicKeyInItsOwnField) {
  for (int role : {1, 2, 3}) {  // initiator, responder, neither
    ST_AuthItem item{};
    ASSERT_EQ(GenerateEcKeyPair(role, &item), 0);
    EXPECT_NE(item.eccPri[0], '\0');
    EXPECT_EQ(item.eccPubInitiator[0] != '\0', role == kPairingInitiator) << role;
    EXPECT_EQ(item.eccPubResponder[0] != '\0', role == kPairingResponder) << role;
    const char* pub = role == kPairingInitiator ? item.eccPubInitiator : item.eccPubResponder;
    if (role != 3) {
      EXPECT_EQ(Bytes(pub).size(), 91u);  // SubjectPublicKeyInfo of a P-256 point
    }
  }
}

// Both roles' keys, the pairwise key, the wrapped key, the session, data and HMAC keys and the KCV
// are computed here and by the simulated terminal (Python cryptography, HKDF written out).
TEST(PairingCryptoTest, EveryDerivedValueEqualsTheIndependentImplementations) {
  const InstallationConstants constants = pairingtest::TestConstants();
  ST_AuthItem initiator{}, responder{};
  ASSERT_EQ(GenerateEcKeyPair(kPairingInitiator, &initiator), 0);
  ASSERT_EQ(GenerateEcKeyPair(kPairingResponder, &responder), 0);
  const PtkInputs inputs{"REGISTER-7", "TERMINAL-9", "40963172", "55512345"};

  unsigned char ptk[kPtkBytes];
  ASSERT_TRUE(PairwiseTransientKey(constants.masterKey, inputs, ptk));
  SessionKeys onInitiator, onResponder;
  ASSERT_EQ(DeriveSessionKeys(constants, initiator.eccPri, responder.eccPubResponder, initiator.eccPubInitiator,
                              inputs.random1, inputs.random2, &onInitiator),
            0);
  ASSERT_EQ(DeriveSessionKeys(constants, responder.eccPri, initiator.eccPubInitiator, initiator.eccPubInitiator,
                              inputs.random1, inputs.random2, &onResponder),
            0);
  std::vector<unsigned char> responderDer = Bytes(responder.eccPubResponder), wrapped;
  ASSERT_EQ(EncryptEccPublicKey(constants, inputs, responderDer.data(), responderDer.size(), &wrapped), 0);
  EXPECT_EQ(wrapped.size(), 96u);  // 91 bytes and five bytes of padding
  const std::string signedText = "4096317255512345" + UpperHex(responderDer.data(), responderDer.size());
  unsigned char signature[kSignatureBufferSize];
  size_t signatureLength = 0;
  ASSERT_TRUE(SignMessage(responder.eccPri, signedText, signature, &signatureLength));

  const std::string out = pairingtest::SimKnownAnswers(
      std::string("{\"master_key\":\"") + pairingtest::kMasterKeyHex + "\",\"data_mask\":\"" +
      pairingtest::kDataMaskHex + "\",\"hmac_mask\":\"" + pairingtest::kHmacMaskHex +
      "\",\"initiator_sn\":\"REGISTER-7\",\"responder_sn\":\"TERMINAL-9\",\"random1\":\"40963172\","
      "\"random2\":\"55512345\",\"initiator_private\":\"" + initiator.eccPri + "\",\"responder_private\":\"" +
      responder.eccPri + "\",\"wrapped_responder\":\"" + EncodeBase64(wrapped.data(), wrapped.size()) +
      "\",\"responder_signature\":\"" + EncodeBase64(signature, signatureLength) + "\",\"signed_text\":\"" +
      signedText + "\"}");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(Member(out, "agree"), "true");
  EXPECT_EQ(Member(out, "ptk"), UpperHex(ptk, sizeof ptk));
  EXPECT_EQ(Member(out, "session_key"), UpperHex(onInitiator.session, sizeof onInitiator.session));
  EXPECT_EQ(Member(out, "data_key"), UpperHex(onInitiator.data, sizeof onInitiator.data));
  EXPECT_EQ(Member(out, "hmac_key"), UpperHex(onInitiator.hmac, sizeof onInitiator.hmac));
  EXPECT_EQ(Member(out, "kcv"), onInitiator.kcv);
  EXPECT_EQ(std::string(onResponder.kcv), onInitiator.kcv);
  EXPECT_EQ(std::memcmp(onResponder.hmac, onInitiator.hmac, sizeof onInitiator.hmac), 0);
  EXPECT_EQ(Member(out, "initiator_public"), initiator.eccPubInitiator);
  EXPECT_EQ(Member(out, "responder_public"), responder.eccPubResponder);
  EXPECT_EQ(Member(out, "initiator_private_is_sec1"), "true");
  EXPECT_EQ(Member(out, "unwrapped_is_responder_key"), "true");
  EXPECT_EQ(Member(out, "responder_signature_ok"), "true");
  // And the other way: what the independent side wrapped opens here.
  SecretBytes opened;
  const std::vector<unsigned char> theirs = Bytes(Member(out, "wrapped_responder"));
  ASSERT_EQ(DecryptEccPublicKey(constants, inputs, theirs.data(), theirs.size(), &opened), 0);
  EXPECT_EQ(opened.bytes, responderDer);
  EXPECT_EQ(std::string(onInitiator.kcv).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(std::strlen(onInitiator.kcv), kKcvLength);
}

TEST(PairingCryptoTest, AWrappedKeyOpensOnlyUnderTheSameFourTextsAndMasterKey) {
  const InstallationConstants constants = pairingtest::TestConstants();
  const PtkInputs inputs{"REGISTER-7", "TERMINAL-9", "40963172", "55512345"};
  const std::vector<unsigned char> der = Bytes(kFixedP256Public);
  std::vector<unsigned char> wrapped;
  ASSERT_EQ(EncryptEccPublicKey(constants, inputs, der.data(), der.size(), &wrapped), 0);
  SecretBytes opened;
  ASSERT_EQ(DecryptEccPublicKey(constants, inputs, wrapped.data(), wrapped.size(), &opened), 0);
  EXPECT_EQ(opened.bytes, der);

  InstallationConstants otherMaster = constants;
  otherMaster.masterKey[31] ^= 1;
  std::vector<unsigned char> cut(wrapped.begin(), wrapped.end() - 1);
  const struct {
    const char* name;
    const InstallationConstants& constants;
    PtkInputs inputs;
    const std::vector<unsigned char>& data;
  } cases[] = {
      {"serial numbers swapped", constants, {"TERMINAL-9", "REGISTER-7", "40963172", "55512345"}, wrapped},
      {"randoms swapped", constants, {"REGISTER-7", "TERMINAL-9", "55512345", "40963172"}, wrapped},
      {"one digit of the code wrong", constants, {"REGISTER-7", "TERMINAL-9", "40963173", "55512345"}, wrapped},
      {"another master key", otherMaster, inputs, wrapped},
      {"not whole blocks", constants, inputs, cut},
  };
  for (const auto& c : cases) {
    SecretBytes out;
    EXPECT_EQ(DecryptEccPublicKey(c.constants, c.inputs, c.data.data(), c.data.size(), &out), -1) << c.name;
    EXPECT_TRUE(out.bytes.empty()) << c.name;
  }
  SecretBytes empty;
  EXPECT_EQ(DecryptEccPublicKey(constants, inputs, nullptr, 0, &empty), -1);
}

TEST(PairingCryptoTest, SignaturesHoldOnlyForTheirTextUnderTheirKey) {
  ST_AuthItem signer{}, other{};
  ASSERT_EQ(GenerateEcKeyPair(kPairingResponder, &signer), 0);
  ASSERT_EQ(GenerateEcKeyPair(kPairingResponder, &other), 0);
  unsigned char signature[kSignatureBufferSize];
  size_t length = 0;
  ASSERT_TRUE(SignMessage(signer.eccPri, "1234567887654321", signature, &length));
  ASSERT_GT(length, 0u);
  ASSERT_LE(length, 72u);
  EXPECT_EQ(VerifyEcdsaSignature(signer.eccPubResponder, "1234567887654321", signature, length), 0);

  const struct {
    const char* name;
    const char* key;
    const char* text;
    size_t length;
    int expected;
  } cases[] = {
      {"another text", signer.eccPubResponder, "1234567887654320", length, 2},
      {"another key", other.eccPubResponder, "1234567887654321", length, 2},
      {"cut signature", signer.eccPubResponder, "1234567887654321", length - 1, 2},
      {"no signature", signer.eccPubResponder, "1234567887654321", 0, 2},
      {"key of another curve", kP384Public, "1234567887654321", length, 1},
      {"a private key as the public one", signer.eccPri, "1234567887654321", length, 1},
      {"not Base64", "not*base64", "1234567887654321", length, 1},
      {"empty key", "", "1234567887654321", length, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VerifyEcdsaSignature(c.key, c.text, signature, c.length), c.expected) << c.name;

  size_t untouched = 99;
  EXPECT_FALSE(SignMessage(kP384Private, "text", signature, &untouched));
  EXPECT_EQ(untouched, 0u);
  EXPECT_FALSE(SignMessage("", "text", signature, &untouched));
  const std::string trailing = std::string(signer.eccPri).substr(0, std::strlen(signer.eccPri) - 4) + "AAAA";
  EXPECT_FALSE(SignMessage(trailing.c_str(), "text", signature, &untouched));
}

TEST(PairingCryptoTest, NoKeysAreDerivedFromAKeyThatIsNotAP256Key) {
  const InstallationConstants constants = pairingtest::TestConstants();
  ST_AuthItem own{};
  ASSERT_EQ(GenerateEcKeyPair(kPairingInitiator, &own), 0);
  tbtest::DebugOutputCapture capture;
  for (const char* peer : {kP384Public, "AAAA", "", "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE"}) {
    SessionKeys keys;
    EXPECT_EQ(DeriveSessionKeys(constants, own.eccPri, peer, own.eccPubInitiator, "12345678", "87654321", &keys), 1)
        << peer;
    EXPECT_EQ(keys.kcv[0], '\0');
  }
  SessionKeys keys;
  EXPECT_EQ(DeriveSessionKeys(constants, kP384Private, own.eccPubInitiator, own.eccPubInitiator, "1", "2", &keys), 1);
  EXPECT_EQ(DeriveSessionKeys(constants, own.eccPri, own.eccPubInitiator, "not*base64", "1", "2", &keys), 1);
}

}  // namespace
