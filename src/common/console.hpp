// The console: every line the server prints goes through here, so that each piece reaches the
// terminal or pipe at once (flushed), also a line left open for its outcome.
// Any thread may call; one call's text is never interleaved with another's.
#pragma once
#include <string_view>

namespace tarnholm::console {

// Writes `text` followed by a line feed.
void print_line(std::string_view text);

// Writes `text` without a line break: the line stays open for its outcome.
void print_open(std::string_view text);

}  // namespace tarnholm::console
