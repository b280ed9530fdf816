// JSON Pointer (RFC 6901) tokens and array positions, and the naming of a patch operation in an
// error: the pieces that every way of applying a JSON Patch here must read identically. Pure
// functions; any thread may call.
#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnholm::game_config {

using PointerTokens = std::vector<std::string>;

// The unescaped reference tokens of `pointer`; "" is the whole document. Throws JsonPatchError
// for a pointer that does not start with "/" or has a "~" not followed by 0 or 1.
PointerTokens parse_pointer(std::string_view pointer);

// An array position token: "0" or digits without a leading zero naming an element; where an
// element may be added (`allow_end`), also the end itself (`size`, or "-").
std::optional<std::size_t> parse_array_index(std::string_view token, std::size_t size,
                                             bool allow_end);

// Whether `pointer` names something inside what `outer` names (a proper prefix, token for token),
// which a move may not go into (it would be taken out of the document before it could be added
// back). Each token has one escaped spelling, so comparing the texts is comparing the tokens.
bool is_inside(std::string_view pointer, std::string_view outer);

// "operation 3 op="copy" from="/a" path="/b"": the operation's number and its texts, never its
// (possibly large) value.
std::string describe_operation(std::size_t number, const boost::json::value& operation);

// `text` in double quotes, as errors show pointers and tokens.
std::string quote(std::string_view text);

}  // namespace tarnholm::game_config
