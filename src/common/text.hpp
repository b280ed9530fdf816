// Small text helpers for every layer: ASCII case folding, blank trimming (header values,
// content types, lines of the mods list), percent-encoding and the cut of long console values.
// Pure; any thread may call.
#pragma once
#include <cstdint>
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

// The longest value a console line shows whole: far above any name, id or command arguments the
// client sends in play (a few kilobytes at most), so only a hostile value is ever cut.
inline constexpr std::size_t console_value_max = 64 * 1024;

// `text` as it is when it has at most `limit` bytes; otherwise its first bytes up to a character
// boundary at or before `limit`, then "…(N bytes)" with the number of bytes left out written
// with thousands separators ("…(10,485,760 bytes)"). For every value a request, a command or a
// file puts into a console line: the line stays a line, not megabytes under the store lock.
std::string console_value(std::string_view text, std::size_t limit = console_value_max);

// `n` in decimal with a comma between groups of three digits: 10485760 → "10,485,760".
std::string with_thousands(std::uint64_t n);

}  // namespace tarnholm
