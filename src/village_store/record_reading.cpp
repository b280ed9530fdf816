#include "village_store/record_reading.hpp"

#include "json/values.hpp"

namespace tarnholm::village_store {

const boost::json::value* at_position(const boost::json::array& array, std::int64_t position) {
  const auto size = static_cast<std::int64_t>(array.size());
  if (position < 0) position += size;
  if (position < 0 || position >= size) return nullptr;
  return &array[static_cast<std::size_t>(position)];
}

std::string name_text(const boost::json::value& name) {
  if (const auto* text = name.if_string()) return std::string(*text);
  return json::plain_text(name);
}

}  // namespace tarnholm::village_store
