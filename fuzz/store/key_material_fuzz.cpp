// A stored key-material text, whatever a file holds, opens or is refused without harm; a text
// that opens seals and opens back to itself; a time text always reads as a number.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/database.h"
#include "store/key_material.h"

namespace {

std::string g_keyFolder;

void RemoveKeyFolder() { std::filesystem::remove_all(g_keyFolder); }

// The key file goes to a folder of the fuzzer's own, removed at exit.
tb::store::KeyMaterialCipher& Cipher() {
  static tb::store::KeyMaterialCipher* cipher = [] {
    char pattern[] = "/tmp/tallybrook-fuzz-key-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    g_keyFolder = pattern;
    std::atexit(RemoveKeyFolder);
    return new tb::store::KeyMaterialCipher(g_keyFolder + "/key");
  }();
  return *cipher;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string stored(reinterpret_cast<const char*>(data), size);
  std::string clear;
  if (Cipher().Open("dataKey", stored, &clear)) {
    std::string sealed, back;
    if (!Cipher().Seal("dataKey", clear, &sealed) || !Cipher().Open("dataKey", sealed, &back) || back != clear) abort();
  }
  (void)tb::store::ParseMillis(std::string(stored.c_str()).c_str());
  return 0;
}
