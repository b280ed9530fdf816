// Small readings of village records shared by the loader and the lists. Pure functions.
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <string>

namespace tarnholm::village_store {

// The element at `position`, a negative position counting from the end as the records' earlier
// writers indexed them; nullptr outside the array.
const boost::json::value* at_position(const boost::json::array& array, std::int64_t position);

// A map name as text: a text as it is, a number in decimal, anything else in plain form.
std::string name_text(const boost::json::value& name);

}  // namespace tarnholm::village_store
