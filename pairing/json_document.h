// cJSON documents of pairing: an owning handle and the compact printing of a message.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string>

namespace tb::pairing {

struct JsonFree {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

// The document printed without white space between tokens ("" when printing fails).
inline std::string PrintCompact(const cJSON* root) {
  char* printed = cJSON_PrintUnformatted(root);
  std::string text = printed != nullptr ? printed : "";
  cJSON_free(printed);
  return text;
}

}  // namespace tb::pairing
