/*
 * Splits JSON Pointers into decoded tokens, reads tokens as array positions and words the texts
 * that patch errors show.
 */
#include "game_config/json_pointer.hpp"

#include "game_config/json_patch.hpp"

namespace tarnholm::game_config {

std::string quote(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out += '"';
  return out;
}

PointerTokens parse_pointer(std::string_view pointer) {
  PointerTokens tokens;
  if (pointer.empty()) return tokens;
  if (pointer.front() != '/') {
    throw JsonPatchError("pointer " + quote(pointer) + " does not start with \"/\"");
  }
  std::string token;
  // Runs one step past the last character, so that the final token is stored like the others:
  // "/a/" gives "a" and "", and "/" gives one empty token.
  for (std::size_t i = 1; i <= pointer.size(); ++i) {
    if (i == pointer.size() || pointer[i] == '/') {
      tokens.push_back(std::move(token));
      token.clear();
      continue;
    }
    if (pointer[i] != '~') {
      token += pointer[i];
      continue;
    }
    // Decoding in a single pass keeps a decoded "~" from being read again: "~01" becomes "~1", not
    // "/".
    char next = i + 1 < pointer.size() ? pointer[i + 1] : '\0';
    if (next != '0' && next != '1') {
      throw JsonPatchError("pointer " + quote(pointer) + " has a \"~\" not followed by 0 or 1");
    }
    token += next == '0' ? '~' : '/';
    ++i;
  }
  return tokens;
}

std::optional<std::size_t> parse_array_index(std::string_view token, std::size_t size,
                                             bool allow_end) {
  if (token == "-") return allow_end ? std::optional<std::size_t>(size) : std::nullopt;
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  std::size_t index = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    if (index > size) return std::nullopt;  // already out of range; also keeps it from overflowing
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  // In an array of 3, "3" is a place to add at but names no element; "2" is accepted for both.
  if (allow_end ? index > size : index >= size) return std::nullopt;
  return index;
}

// The slash test keeps siblings apart: "/a/b" is inside "/a", "/ab" is not, and neither is "/a"
// itself.
bool is_inside(std::string_view pointer, std::string_view outer) {
  return pointer.size() > outer.size() && pointer.starts_with(outer) &&
         pointer[outer.size()] == '/';
}

std::string describe_operation(std::size_t number, const boost::json::value& operation) {
  std::string text = "operation " + std::to_string(number);
  const boost::json::object* obj = operation.if_object();
  if (!obj) return text;
  // Also describes malformed operations, so a field that is absent or not a text is left out.
  for (const char* name : {"op", "from", "path"}) {
    const boost::json::value* field = obj->if_contains(name);
    if (field && field->is_string()) {
      text += std::string(" ") + name + "=" + quote(field->get_string());
    }
  }
  return text;
}

}  // namespace tarnholm::game_config
