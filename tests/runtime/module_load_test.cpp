// Loads and unloads the shared library the way a host does.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

int ThreadCount() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

TEST(ModuleLoad, LoadAndUnloadLeaveNoThreadAndNoFile) {
  tbtest::TempDir dir;
  tbtest::ScopedCurrentDir cwd(dir.path());
  setenv("TALLYBROOK_HOST_DIR", dir.path().c_str(), 1);
  int before = ThreadCount();
  for (int round = 0; round < 2; ++round) {
    void* first = dlopen(TALLYBROOK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(first, nullptr) << dlerror();
    void* second = dlopen(TALLYBROOK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(first, second);
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(dlclose(second), 0);
    EXPECT_EQ(dlclose(first), 0);
  }
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
