// The eviction shared by the bounded tables of senders: the turns' ledger and the connect-backs'
// clocks of addresses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Makes room in a full table of keys with a time each: forgets an eighth of them at once (at least
// one), those whose time is oldest, so a flood of new keys costs one pass over the table per eighth
// of it. timeOf(value) gives an entry's time.
template <typename Table, typename TimeOf>
void ForgetTheStalestEighth(Table& table, TimeOf timeOf) {
  if (table.empty()) return;
  std::vector<decltype(timeOf(table.begin()->second))> times;
  times.reserve(table.size());
  for (const auto& entry : table) times.push_back(timeOf(entry.second));
  const size_t forget = std::max<size_t>(1, table.size() / 8);
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(forget - 1), times.end());
  const auto limit = times[forget - 1];
  size_t forgotten = 0;
  for (auto it = table.begin(); it != table.end() && forgotten < forget;) {
    if (timeOf(it->second) <= limit) {
      it = table.erase(it);
      ++forgotten;
    } else {
      ++it;
    }
  }
}
