// Rules on how a request's body is framed that the HTTP parser does not enforce: which
// Transfer-Encoding lists are read, and what a chunk-size line or trailer section may hold.
// Pure functions over header values and raw bytes; any thread may call.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace tarnholm::server {

// The status that refuses a request with these Transfer-Encoding field values (in the order
// received), or nothing when its body is framed as the server reads it: no coding at all, or
// exactly one "chunked". Chunked anywhere but last is 400, since the body's end cannot be
// found; so is an empty element (the parser and we might read such a list differently); any
// other coding is 501, since nothing here can undo it.
std::optional<int> transfer_coding_refusal(const std::vector<std::string_view>& values);

// True when `bytes` hold a line feed that no carriage return comes right before: chunk-size
// lines and trailer fields end with CR LF only, and the parser would wait for one for ever.
bool has_bare_line_feed(std::string_view bytes);

}  // namespace tarnholm::server
