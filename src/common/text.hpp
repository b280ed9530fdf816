// Small text helpers for every layer: ASCII case folding, blank trimming (header values,
// content types, lines of the mods list) and percent-encoding. Pure; any thread may call.
#pragma once
#include <string>
#include <string_view>

namespace tarnholm {

// `text` with A-Z turned into a-z; every other byte unchanged.
std::string lower(std::string_view text);

// Every byte but the unreserved characters (A-Z, a-z, 0-9, "-", ".", "_", "~") as %XX with
// upper-case digits: the text stays one URL path segment or one form or header parameter value.
std::string percent_encode(std::string_view text);

// True when `a` and `b` differ at most in the case of A-Z (header names).
bool equal_ignoring_case(std::string_view a, std::string_view b);

// `text` without the blanks (space, tab, CR, LF, VT, FF) at either end.
std::string_view trim(std::string_view text);

// UTF-8 `text` as it is when it has at most `limit` bytes; otherwise cut to at most `limit`
// bytes on a character boundary, with "..." after it.
std::string shortened(std::string text, std::size_t limit);

}  // namespace tarnholm
