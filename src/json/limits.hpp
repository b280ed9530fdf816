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

// The largest save file the server writes or reads (bytes). Far above any real village (the
// largest known is a few megabytes), low enough that no file in the saves folder can take the
// server's memory.
inline constexpr std::uint64_t max_save_file_bytes = 64ull * 1024 * 1024;

}  // namespace tarnholm::json
