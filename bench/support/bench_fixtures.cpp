/*
 * Reads the reply document out of a test script, and makes and removes the scratch folders beside
 * the running program. Failures come back as empty strings.
 */
#include "bench/support/bench_fixtures.h"

#include <cjson/cJSON.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace benchsupport {

std::string PaymentReplyBody() {
  std::ifstream in(std::string(TB_SOURCE_DIR) + "/tests/integration/payment_success.json", std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  cJSON* root = cJSON_Parse(script.c_str());
  // A file that cannot be read or parsed gives a null root, which the cJSON lookups pass on as
  // null, so the text ends up empty.
  const cJSON* replies = cJSON_GetObjectItemCaseSensitive(root, "replies");
  const cJSON* body = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(replies, 0), "body");
  std::string text = cJSON_IsString(body) ? body->valuestring : "";
  cJSON_Delete(root);
  return text;
}

std::string MakeBenchFolder(const char* name) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::string();
  std::string pattern = (program.parent_path() / name).string() + "-XXXXXX";
  // mkdtemp writes the chosen name over the six X characters in pattern itself.
  if (::mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

void RemoveBenchFolder(const std::string& folder) {
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace benchsupport
