#include "loopback.h"

#include <cstdlib>
#include <random>

namespace tbtest {

int LoopbackOctet() {
  static const int octet = [] {
    const char* given = std::getenv("TALLYBROOK_TEST_LOOPBACK");
    char* end = nullptr;
    const long value = given != nullptr ? std::strtol(given, &end, 10) : 0;
    if (given != nullptr && *given != '\0' && *end == '\0' && value >= 1 && value <= 254) return static_cast<int>(value);
    std::random_device random;
    return static_cast<int>(std::uniform_int_distribution<int>(1, 254)(random));
  }();
  return octet;
}

std::string Loopback(const std::string& address) {
  static const std::string kWritten = "127.0.";
  if (address.compare(0, kWritten.size(), kWritten) != 0) return address;
  return "127." + std::to_string(LoopbackOctet()) + "." + address.substr(kWritten.size());
}

}  // namespace tbtest
