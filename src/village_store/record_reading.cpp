/*
 * Finds an array element by a signed position and turns a name value into text, copying a string
 * unquoted and leaving other kinds to json::plain_text.
 */
#include "village_store/record_reading.hpp"

#include "json/values.hpp"

namespace tarnholm::village_store {

const boost::json::value* at_position(const boost::json::array& array, std::int64_t position) {
  const auto resolved = json::resolve_position(array.size(), position);
  return resolved ? &array[*resolved] : nullptr;
}

std::string name_text(const boost::json::value& name) {
  if (const auto* text = name.if_string()) return std::string(*text);
  return json::plain_text(name);
}

}  // namespace tarnholm::village_store
