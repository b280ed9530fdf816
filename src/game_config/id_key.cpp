#include "game_config/id_key.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_set>

namespace tarnholm::game_config {
namespace {

// A whole number as id_key sees it: two are equal exactly when their id_key texts are.
struct WholeId {
  bool negative = false;
  std::uint64_t bits = 0;  // the value, or a negative value's two's complement
  std::uint32_t element = 0;

  bool operator<(const WholeId& other) const {
    if (negative != other.negative) return negative;
    if (bits != other.bits) return bits < other.bits;
    return element < other.element;
  }
  bool same_id(const WholeId& other) const {
    return negative == other.negative && bits == other.bits;
  }
};

std::optional<WholeId> whole_id(const boost::json::value& id) {
  switch (id.kind()) {
    case boost::json::kind::int64: {
      const std::int64_t n = id.get_int64();
      return WholeId{n < 0, static_cast<std::uint64_t>(n)};
    }
    case boost::json::kind::uint64: return WholeId{false, id.get_uint64()};
    case boost::json::kind::double_: {
      // The same ranges as id_key's, so that a whole double shares its integer's key.
      const double d = id.get_double();
      if (d != std::floor(d)) return std::nullopt;
      if (d >= -0x1p63 && d < 0x1p63) {
        const auto n = static_cast<std::int64_t>(d);
        return WholeId{n < 0, static_cast<std::uint64_t>(n)};
      }
      if (d >= 0 && d < 0x1p64) return WholeId{false, static_cast<std::uint64_t>(d)};
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// Sorted by id, the last element of each run of equal ids survives.
std::optional<std::vector<bool>> last_of_each_whole_id(
    std::span<const boost::json::value* const> ids) {
  std::vector<WholeId> keys;
  keys.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::optional<WholeId> key = whole_id(*ids[i]);
    if (!key) return std::nullopt;
    key->element = static_cast<std::uint32_t>(i);
    keys.push_back(*key);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<bool> keep(ids.size(), false);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k + 1 == keys.size() || !keys[k].same_id(keys[k + 1])) keep[keys[k].element] = true;
  }
  return keep;
}

}  // namespace

std::string id_key(const boost::json::value& id) {
  switch (id.kind()) {
    case boost::json::kind::int64: return "n" + std::to_string(id.get_int64());
    case boost::json::kind::uint64: return "n" + std::to_string(id.get_uint64());
    case boost::json::kind::double_: {
      double d = id.get_double();
      // A whole fraction shares the key of the equal whole number; every other fraction gets its
      // shortest round-trip form, which no two different doubles share.
      if (d == std::floor(d) && d >= -0x1p63 && d < 0x1p63) {
        return "n" + std::to_string(static_cast<std::int64_t>(d));
      }
      if (d == std::floor(d) && d >= 0 && d < 0x1p64) {
        return "n" + std::to_string(static_cast<std::uint64_t>(d));
      }
      char buffer[32];
      auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
      return "d" + std::string(buffer, end);
    }
    case boost::json::kind::string: return "s" + std::string(id.get_string());
    default:
      // Ids are numbers or texts; anything else is compared by its serialised form.
      return "x" + boost::json::serialize(id);
  }
}

std::vector<bool> last_of_each_id(std::span<const boost::json::value* const> ids) {
  if (ids.size() < UINT32_MAX) {
    if (std::optional<std::vector<bool>> keep = last_of_each_whole_id(ids)) return *keep;
  }
  // Walking from the end meets the survivor of every id first.
  std::vector<bool> keep(ids.size(), false);
  std::unordered_set<std::string> seen;
  seen.reserve(ids.size());
  for (std::size_t i = ids.size(); i-- > 0;) keep[i] = seen.insert(id_key(*ids[i])).second;
  return keep;
}

bool ids_all_distinct(const boost::json::array& items) {
  std::vector<const boost::json::value*> ids;
  ids.reserve(items.size());
  for (const boost::json::value& item : items) {
    const boost::json::value* id = item.is_object() ? item.get_object().if_contains("id") : nullptr;
    if (!id) return false;
    ids.push_back(id);
  }
  const std::vector<bool> keep = last_of_each_id(ids);
  return std::find(keep.begin(), keep.end(), false) == keep.end();
}

}  // namespace tarnholm::game_config
