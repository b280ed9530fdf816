// Rules on how a request's body is framed that the HTTP parser does not enforce: which
// Transfer-Encoding lists are read, what a chunk-size line or trailer section may hold, and the
// largest body and head the server reads (the limits every parser of request values is held to).
// Pure functions over header values and raw bytes; any thread may call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnholm::server {

// Command batches run to megabytes; far above any real batch, low enough that a hostile body
// cannot exhaust memory. A larger body is answered 413.
inline constexpr std::uint64_t request_body_max = 64ull * 1024 * 1024;
// A request's head: the request line and every header field (431 beyond).
inline constexpr std::size_t request_head_max = 64 * 1024;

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
