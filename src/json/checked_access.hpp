// Checked access into JSON documents: a member that must exist (and be of a kind), a position
// that must fall inside its array. The one wording of these failures for the records and the
// configuration alike. Pure functions; any thread may call. Failures throw RequestFailure.
#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnholm::json {

// A member that must exist (and, for the typed forms, be of that kind).
boost::json::value& member(boost::json::object& o, std::string_view key);
const boost::json::value& member(const boost::json::object& o, std::string_view key);
boost::json::object& object_member(boost::json::object& o, std::string_view key);
const boost::json::object& object_member(const boost::json::object& o, std::string_view key);
boost::json::array& array_member(boost::json::object& o, std::string_view key);
const boost::json::array& array_member(const boost::json::object& o, std::string_view key);

// The array position of `position` in an array of `size` elements, a negative one counting from
// the end (resolve_position); throws when it lies outside.
std::size_t array_position(std::size_t size, std::int64_t position);

}  // namespace tarnholm::json
