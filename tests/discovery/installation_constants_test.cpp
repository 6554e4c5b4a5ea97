// tallybrook.conf: written with the defaults on first use, private, read strictly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "discovery/installation_constants.h"
#include "runtime/host_config.h"
#include "test_support.h"

namespace {

std::string ConfPath() {
  GetModuleDirectory();
  return std::string(g_moduleDirectory) + kInstallationConstantsFile;
}

class InstallationConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override { std::remove(ConfPath().c_str()); }
  void TearDown() override { std::remove(ConfPath().c_str()); }
};

TEST_F(InstallationConstantsTest, FirstUseWritesThePrivateFileWithTheDefaults) {
  InstallationConstants c{};
  std::string error;
  ASSERT_TRUE(LoadInstallationConstants(&c, &error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(ConfPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tbtest::ReadFile(ConfPath()), DefaultInstallationConstantsText());
  EXPECT_STREQ(c.announcementConstant, "123456");
  EXPECT_EQ(c.masterKey[0], 0x3C);
  EXPECT_EQ(c.masterKey[31], 0x30);
  EXPECT_EQ(c.dataKeyMask, 0x36);
  EXPECT_EQ(c.hmacKeyMask, 0x5C);
}

// A file an older version left readable by others is read, and private from then on.
TEST_F(InstallationConstantsTest, AnOlderRunsReadableFileIsMadePrivate) {
  tbtest::WriteFile(ConfPath(), DefaultInstallationConstantsText());
  ASSERT_EQ(chmod(ConfPath().c_str(), 0644), 0);
  InstallationConstants c{};
  std::string error;
  ASSERT_TRUE(LoadInstallationConstants(&c, &error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(ConfPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(InstallationConstantsTest, AnInstallationsOwnValuesAreRead) {
  tbtest::WriteFile(ConfPath(),
                    "[discovery]\nAnnouncementConstant = 654321\n[pairing]\nMasterKey=" + std::string(64, 'a') +
                        "\nDataKeyMask=0f\nHmacKeyMask=F0\n");
  chmod(ConfPath().c_str(), 0600);
  InstallationConstants c{};
  std::string error;
  ASSERT_TRUE(LoadInstallationConstants(&c, &error)) << error;
  EXPECT_STREQ(c.announcementConstant, "654321");
  EXPECT_EQ(c.masterKey[7], 0xAA);
  EXPECT_EQ(c.dataKeyMask, 0x0F);
  EXPECT_EQ(c.hmacKeyMask, 0xF0);
}

TEST_F(InstallationConstantsTest, MalformedValuesAreRefusedWithTheirName) {
  const std::string key(64, '1');
  const struct {
    std::string text;
    const char* named;
  } cases[] = {
      {"[discovery]\nAnnouncementConstant=12345\n[pairing]\nMasterKey=" + key + "\nDataKeyMask=00\nHmacKeyMask=00\n",
       "AnnouncementConstant"},
      {"[discovery]\nAnnouncementConstant=12a456\n[pairing]\nMasterKey=" + key + "\nDataKeyMask=00\nHmacKeyMask=00\n",
       "AnnouncementConstant"},
      {"[discovery]\nAnnouncementConstant=123456\n[pairing]\nMasterKey=" + key.substr(1) +
           "\nDataKeyMask=00\nHmacKeyMask=00\n",
       "MasterKey"},
      {"[discovery]\nAnnouncementConstant=123456\n[pairing]\nMasterKey=" + key + "\nDataKeyMask=0g\nHmacKeyMask=00\n",
       "DataKeyMask"},
      {"[discovery]\nAnnouncementConstant=123456\n[pairing]\nMasterKey=" + key + "\nDataKeyMask=00\n", "HmacKeyMask"},
  };
  for (const auto& c : cases) {
    InstallationConstants out{};
    std::string error;
    EXPECT_FALSE(ParseInstallationConstants(c.text, &out, &error));
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

TEST_F(InstallationConstantsTest, ASymbolicLinkIsNeverFollowed) {
  tbtest::TempDir elsewhere;
  const std::string target = elsewhere.file("target.conf");
  tbtest::WriteFile(target, DefaultInstallationConstantsText());
  ASSERT_EQ(symlink(target.c_str(), ConfPath().c_str()), 0);
  InstallationConstants c{};
  std::string error;
  EXPECT_FALSE(LoadInstallationConstants(&c, &error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

}  // namespace
