// Key material is sealed at rest under the installation key, compared on its clear value, and
// never reaches the database files or the debug log in the clear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "store/key_material.h"
#include "store_fixture.h"

namespace {

using storetest::LogToFolder;
using storetest::TerminalDbTest;
using tb::store::KeyMaterialCipher;
using tb::store::kOk;

const char kPrivate[] = "MHcCAQEEIBvQ0ZkQH3lJmF1CqTqR8wYp0ZJk2b9yA1oGk4o7X2mQoAoGCCqGSM49AwEHoUQDQgAE";
const char kDataKey[] = "00112233445566778899AABBCCDDEEFF";
const char kHmacKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F00112233445566778899AABBCCDDEEFF";
const char kRandom1[] = "12345678";

class KeyMaterialTest : public TerminalDbTest {
 protected:
  std::string Stored(const char* column) { return peer().scalar(std::string("SELECT ") + column + " FROM T_DEVICE_CERT_KEY_INFO"); }
};

TEST_F(KeyMaterialTest, SecretsAreSealedAndNeverStoredOrLoggedInTheClear) {
  LogToFolder log;
  ASSERT_EQ(db().InsertTerminalCertKeyInfo("SN1", kPrivate, "PUBLIC", kRandom1, "87654321", kDataKey, kHmacKey), kOk);
  // Update every secret as well, so old and new values both pass through.
  ASSERT_EQ(db().InsertTerminalCertKeyInfo("SN1", "", "", "", "", "A1B2C3D4A1B2C3D4A1B2C3D4A1B2C3D4", ""), kOk);
  ASSERT_EQ(peer().exec("PRAGMA wal_checkpoint"), SQLITE_OK);

  for (const char* column : {"eccPrivate", "random1", "dataKey", "hmacKey"})
    EXPECT_TRUE(KeyMaterialCipher::IsSealed(Stored(column))) << column;
  EXPECT_EQ(Stored("eccPublickey"), "PUBLIC");
  EXPECT_EQ(Stored("random2"), "87654321");

  std::string files = tbtest::ReadFile(path_) + tbtest::ReadFile(path_ + "-wal") + log.text();
  for (const char* secret : {kPrivate, kDataKey, kHmacKey, "A1B2C3D4A1B2C3D4"}) EXPECT_EQ(files.find(secret), std::string::npos) << secret;

  struct stat info {};
  ASSERT_EQ(stat(dir_.file(tb::store::kKeyMaterialKeyFileName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
}

TEST_F(KeyMaterialTest, ComparedOnClearValuesAndFitTheReadersBuffers) {
  ASSERT_EQ(db().InsertTerminalCertKeyInfo("SN1", kPrivate, "PUBLIC", kRandom1, "87654321", kDataKey, kHmacKey), kOk);
  long long version = peer().dataVersion();
  // The same key material again writes nothing, although each sealing would differ.
  ASSERT_EQ(db().InsertTerminalCertKeyInfo("SN1", kPrivate, "PUBLIC", kRandom1, "87654321", kDataKey, kHmacKey), kOk);
  EXPECT_EQ(peer().dataVersion(), version);
  // random1 stays as first written; random2 follows.
  std::string random1 = Stored("random1");
  ASSERT_EQ(db().InsertTerminalCertKeyInfo("SN1", "", "", "99999999", "11112222", "", ""), kOk);
  EXPECT_EQ(Stored("random1"), random1);
  EXPECT_EQ(Stored("random2"), "11112222");

  char eccPrivate[4096], eccPublic[2048], r1[64], r2[64], dataKey[128], hmacKey[128];
  ASSERT_EQ(db().SelectTerminalCertKeyInfoFromSN("SN1", eccPrivate, eccPublic, r1, r2, dataKey, hmacKey), kOk);
  // The host gets the stored form whole: it fits the column widths.
  EXPECT_EQ(std::string(r1), random1);
  EXPECT_EQ(std::string(dataKey), Stored("dataKey"));
  EXPECT_EQ(std::string(hmacKey), Stored("hmacKey"));
  EXPECT_LT(Stored("hmacKey").size(), 128u);
  EXPECT_LT(Stored("random1").size(), 64u);

  KeyMaterialCipher cipher(dir_.file(tb::store::kKeyMaterialKeyFileName));
  std::string clear;
  ASSERT_TRUE(cipher.Open("hmacKey", hmacKey, &clear));
  EXPECT_EQ(clear, kHmacKey);
  EXPECT_FALSE(cipher.Open("dataKey", hmacKey, &clear));  // bound to its column
}

// A sealed value that would not fit its reader's buffer would come back cut and never open: it
// is refused whole, on insert and on update, and nothing of the row changes.
TEST_F(KeyMaterialTest, ASealedValueThatOutgrowsItsReaderIsRefused) {
  const char kLongRandom[] = "123456789012345";  // odd length, so sealed unpacked: 64 characters
  EXPECT_EQ(db().InsertTerminalCertKeyInfo("SN1", kPrivate, "PUBLIC", kLongRandom, "87654321", kDataKey, kHmacKey),
            SQLITE_TOOBIG);
  EXPECT_EQ(peer().scalar("SELECT count(*) FROM T_DEVICE_CERT_KEY_INFO"), "0");
  ASSERT_EQ(db().InsertTerminalCertKeyInfo("SN1", kPrivate, "PUBLIC", kRandom1, "87654321", kDataKey, kHmacKey), kOk);
  const std::string tooLongKey(80, 'k');  // not hex: sealed as text, beyond 127 characters
  EXPECT_EQ(db().InsertTerminalCertKeyInfo("SN1", "", "", "", "", tooLongKey.c_str(), ""), SQLITE_TOOBIG);

  tb::store::TerminalKeys keys;
  ASSERT_EQ(db().SelectTerminalKeysFromSN("SN1", &keys), kOk);
  EXPECT_EQ(keys.eccPrivate, kPrivate);
  EXPECT_EQ(keys.eccPublickey, "PUBLIC");
  EXPECT_EQ(keys.random1, kRandom1);
  EXPECT_EQ(keys.random2, "87654321");
  EXPECT_EQ(keys.dataKey, kDataKey);
  EXPECT_EQ(keys.hmacKey, kHmacKey);
  EXPECT_EQ(db().SelectTerminalKeysFromSN("SN2", &keys), tb::store::kNoRow);

  ASSERT_EQ(peer().exec("UPDATE T_DEVICE_CERT_KEY_INFO SET dataKey = '$e1$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'"),
            SQLITE_OK);
  tb::store::TerminalKeys broken;
  EXPECT_EQ(db().SelectTerminalKeysFromSN("SN1", &broken), SQLITE_AUTH);
  EXPECT_TRUE(broken.dataKey.empty() && broken.eccPrivate.empty());
}

TEST_F(KeyMaterialTest, ClearValuesFromOlderFilesAreReadAsClear) {
  ASSERT_EQ(peer().exec(std::string("INSERT INTO T_DEVICE_CERT_KEY_INFO(sn, dataKey, hmacKey) VALUES('SN1', '") +
                        kDataKey + "', '" + kHmacKey + "')"),
            SQLITE_OK);
  long long version = peer().dataVersion();
  ASSERT_EQ(db().InsertTerminalCertKeyInfo("SN1", "", "", "", "", kDataKey, kHmacKey), kOk);
  EXPECT_EQ(peer().dataVersion(), version);
  ASSERT_EQ(db().InsertTerminalCertKeyInfo("SN1", "", "", "", "", "ABCDEF", ""), kOk);
  EXPECT_TRUE(KeyMaterialCipher::IsSealed(Stored("dataKey")));
  EXPECT_EQ(Stored("hmacKey"), kHmacKey);
}

TEST(KeyMaterialCipherTest, RoundTripsTextOfEveryShape) {
  tbtest::TempDir dir;
  KeyMaterialCipher cipher(dir.file("key"));
  for (const char* clear : {"ABCDEF0123", "abcdef0123", "AbCd", "ABC", "x", "text with spaces $e1$", "12345678"}) {
    std::string sealed, opened;
    ASSERT_TRUE(cipher.Seal("col", clear, &sealed));
    EXPECT_TRUE(KeyMaterialCipher::IsSealed(sealed));
    ASSERT_TRUE(cipher.Open("col", sealed, &opened));
    EXPECT_EQ(opened, clear);
    std::string tampered = sealed;
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(cipher.Open("col", tampered, &opened)) << clear;
  }
  // Another installation's key does not open it.
  tbtest::TempDir other;
  std::string sealed, opened;
  ASSERT_TRUE(cipher.Seal("col", "secret", &sealed));
  EXPECT_FALSE(KeyMaterialCipher(other.file("key")).Open("col", sealed, &opened));
  // A key file that cannot be created refuses to seal.
  EXPECT_FALSE(KeyMaterialCipher(dir.file("missing/key")).Seal("col", "secret", &sealed));
}

}  // namespace
