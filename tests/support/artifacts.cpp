#include "artifacts.h"

#include <filesystem>
#include <system_error>

#include "test_support.h"

namespace tbtest {

std::string ArtifactPath(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(BinaryDir()) / "artifacts";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return (folder / (name + ".png")).string();
}

std::string KeepArtifact(const tb::ui::Surface& frame, const std::string& name) {
  const std::string path = ArtifactPath(name);
  return frame.writePng(path) ? path : std::string();
}

}  // namespace tbtest
