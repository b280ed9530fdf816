// The bounds every reader and writer of our JSON files shares, so that what the server writes it
// can read back: a text nested deeper, or a save file larger, is refused by the readers, and the
// save writer refuses to write one. Constants only; any thread may use them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tarnholm::json {

// How many containers may stand inside one another, the outermost included: parse_json, the
// wire reader and the save writer all stop one past it.
inline constexpr std::size_t max_nesting_depth = 32;

// The largest save file the server writes or reads (bytes). Far above any real village (a few
// megabytes at most), low enough that a file is read whole into memory without fear.
inline constexpr std::uint64_t max_save_file_bytes = 256ull * 1024 * 1024;

}  // namespace tarnholm::json
