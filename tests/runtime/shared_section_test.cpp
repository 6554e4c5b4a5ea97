// The window result in the shared section: seen by processes that run at the same time, never
// carried from a process that has exited into a new one.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

class SharedSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "/tallybrook-section-test-" + std::to_string(getpid());
    shm_unlink(name_.c_str());
  }
  void TearDown() override { shm_unlink(name_.c_str()); }

  std::string Command(const std::string& arguments) const {
    return "TALLYBROOK_SHARED_SECTION=" + name_ + " " + tbtest::BinaryDir() + "/tests/runtime/shared_section_probe " +
           arguments;
  }
  std::string Run(const std::string& arguments) const {
    std::string out;
    if (FILE* p = popen(Command(arguments).c_str(), "r")) {
      char buffer[64];
      while (fgets(buffer, sizeof buffer, p)) out += buffer;
      pclose(p);
    }
    return out;
  }

  std::string name_;
};

TEST_F(SharedSectionTest, AValueLivesOnlyWhileAProcessHoldsTheSection) {
  EXPECT_EQ(Run("get"), "1\n") << "a new section starts at 1";
  Run("set 0");
  EXPECT_EQ(Run("get"), "1\n") << "the value of a process that has exited is not carried";

  tbtest::TempDir dir;
  const std::string marker = dir.file("holding");
  FILE* holder = popen(Command("hold 0 " + marker).c_str(), "w");
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(tbtest::WaitUntil("the holder to have the section", [&] { return access(marker.c_str(), F_OK) == 0; }));
  EXPECT_EQ(Run("get"), "0\n") << "processes that run at the same time share the value";
  Run("set 1");
  Run("set 0");
  EXPECT_EQ(Run("get"), "0\n");
  pclose(holder);  // the holder ends
  EXPECT_EQ(Run("get"), "1\n");
}

}  // namespace
