// Every link test program keeps its host folder (and so its settings database) in a folder of its
// own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "test_support.h"

namespace {

class HostFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<tbtest::TempDir>();
    ::setenv("TALLYBROOK_HOST_DIR", folder_->path().c_str(), 1);
  }

 private:
  std::unique_ptr<tbtest::TempDir> folder_;
};

[[maybe_unused]] ::testing::Environment* const g_hostFolder = ::testing::AddGlobalTestEnvironment(new HostFolder);

}  // namespace
