// The length of a value's wire form (dump_wire without its line feed), counted without writing
// the whole form: for bounds on what may be built before it is built. Pure functions; any
// thread may call.
#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <string_view>

namespace tarnholm::json {

// dump_wire(v).size() - 1 for every value dump_wire can write. A fraction without a wire form
// (infinity, NaN) counts as Python spells it ("inf"), so that the length is always defined.
std::size_t wire_size(const boost::json::value& v);

// The length of `text` as a quoted wire text (append_json_text).
std::size_t wire_text_size(std::string_view text);

}  // namespace tarnholm::json
