// JSON Patch (RFC 6902) with JSON Pointer (RFC 6901) over boost::json documents.
// Pure functions over the caller's document; no locking of their own.
#pragma once
#include <boost/json.hpp>
#include <stdexcept>
#include <string_view>

namespace tarnholm::game_config {

struct JsonPatchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ConfigSize;

// Applies the operations of `patch` (an array) to `doc` in place, in order. Throws
// JsonPatchError for a malformed patch, a path that does not exist or a failed test. A failed
// operation leaves `doc` as the operations before it left it. With `size`, every edit is counted
// there, and an operation that takes the document past its limit fails after it is applied.
void apply_json_patch(boost::json::value& doc, const boost::json::value& patch,
                      ConfigSize* size = nullptr);

// Resolves an RFC 6901 pointer; nullptr when it names nothing. Throws JsonPatchError for a
// malformed pointer.
boost::json::value* resolve_pointer(boost::json::value& doc, std::string_view pointer);

}  // namespace tarnholm::game_config
