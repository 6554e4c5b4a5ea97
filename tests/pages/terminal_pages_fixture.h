// What the terminal page tests share: a clean host with one terminal stored and listed, the page
// side the selection window would set, and the terminal's stored alias and switches.
#pragma once

#include <string>
#include <vector>

#include "runtime/terminal_records.h"

namespace pagetest {

inline constexpr int kPageSide = 984;  // the headless screen is 1024 high
inline constexpr char kTerminalSn[] = "T-DETAIL";

struct StoredService {
  const char* serviceId;
  const char* serviceTypeName;  // "" : no row on the page
  const char* isEnabled;
};

// Empties the stores and lists, sets the page side, stores the terminal's discovery row (model,
// alias) and its services, and lists it as the window would (record and icon at index 0).
// Returns the listed record.
ST_TerminalInfo PrepareTerminal(const std::vector<StoredService>& services, const std::string& alias = "",
                                const std::string& address = "127.0.96.2:8080");
// The record as discovery reports it at this moment: heard now. The window's first discovery pass
// drops a terminal not heard for 30 s, and on a busy machine opening the window after
// PrepareTerminal can take longer than that.
ST_TerminalInfo HeardNow(ST_TerminalInfo terminal);
// n services with type names, all enabled.
std::vector<StoredService> ManyServices(size_t n);

std::string StoredAlias(const std::string& sn = kTerminalSn);
bool StoredEnabled(const char* serviceId);

}  // namespace pagetest
