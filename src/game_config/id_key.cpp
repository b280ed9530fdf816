#include "game_config/id_key.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tarnholm::game_config {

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

bool ids_all_distinct(const boost::json::array& items) {
  IdKeySet seen;
  seen.reserve(items.size());
  for (const boost::json::value& item : items) {
    const boost::json::value* id = item.is_object() ? item.get_object().if_contains("id") : nullptr;
    if (!id || !seen.insert(id_key(*id)).second) return false;
  }
  return true;
}

}  // namespace tarnholm::game_config
