// Views over constant_table() shared by the constants tests: group of a name, entries of a group.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "constants/constant_table.hpp"

namespace tarnholm::testing {

// The group prefix of a constant: its first word with the underscore, or its first two for the
// item ids (ID_UNIT_). TROPHY_ is a prefix alone and its own group.
inline std::string group_of(std::string_view name) {
  auto first = name.find('_');
  if (first == std::string_view::npos) return std::string(name);
  if (name.substr(0, first) == "ID") {
    auto second = name.find('_', first + 1);
    if (second != std::string_view::npos) return std::string(name.substr(0, second + 1));
  }
  return std::string(name.substr(0, first + 1));
}

inline std::vector<ConstantEntry> group_entries(std::string_view prefix) {
  std::vector<ConstantEntry> found;
  for (const auto& entry : constant_table())
    if (group_of(entry.name) == prefix) found.push_back(entry);
  return found;
}

// The text values of a group that more than one name carries, with those names.
inline std::map<std::string_view, std::set<std::string_view>> shared_texts(
    std::string_view prefix) {
  std::map<std::string_view, std::set<std::string_view>> owners;
  for (const auto& entry : group_entries(prefix)) owners[entry.text].insert(entry.name);
  std::erase_if(owners, [](const auto& owner) { return owner.second.size() < 2; });
  return owners;
}

}  // namespace tarnholm::testing
