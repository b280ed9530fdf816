// Reading JSON text and files into documents (boost::json::value: member order kept, whole
// numbers and fractions distinct). Depends on nothing of ours but the platform's file reading;
// any thread may call.
#pragma once
#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "platform/files.hpp"

namespace tarnholm::json {

// Which numbers a reading accepts.
enum class NumberRange {
  any,       // a fraction beyond the floating range reads as infinity (configuration files)
  finite,    // such a fraction makes the text invalid (save files: a save never holds one)
  storable,  // also an integer beyond the 64-bit range (request bodies: what a save can hold)
};

// Parses `text`; throws std::runtime_error naming the problem when it is not valid JSON
// (a byte-order mark counts as invalid, as does invalid UTF-8) or holds a number outside `range`.
// `storage` chooses the memory resource of the document (the default heap when empty).
boost::json::value parse_json(std::string_view text, boost::json::storage_ptr storage = {},
                              NumberRange range = NumberRange::any);

// `text` without the UTF-8 byte-order mark that Notepad writes at the start of a file: files a
// player edits (saves, mods, patches, mods.txt) are read through this; the shipped configuration
// is not.
std::string_view without_utf8_bom(std::string_view text);

// Reads a whole file; throws std::runtime_error naming the file when it cannot be read. For text
// that is parsed once and dropped, keep the FileText only as long as the parse. `reuse`: the text
// of the previous file, whose memory takes this one's bytes when large enough. A file larger
// than `max_bytes` throws platform::FileTooLarge, with nothing read.
platform::FileText read_file_text(const std::filesystem::path& path,
                                  platform::FileText&& reuse = platform::FileText(),
                                  std::uint64_t max_bytes = UINT64_MAX);

// The same through `files` instead of the system's own file system.
platform::FileText read_file_text(platform::FileSystem& files, const std::filesystem::path& path,
                                  platform::FileText&& reuse = platform::FileText(),
                                  std::uint64_t max_bytes = UINT64_MAX);

// read_file_text for text that is kept.
std::string read_text_file(const std::filesystem::path& path);
std::string read_text_file(platform::FileSystem& files, const std::filesystem::path& path);

// read_text_file + parse_json; the error names the file and what is wrong.
boost::json::value read_json_file(const std::filesystem::path& path,
                                  NumberRange range = NumberRange::any);
boost::json::value read_json_file(platform::FileSystem& files, const std::filesystem::path& path,
                                  NumberRange range = NumberRange::any);

}  // namespace tarnholm::json
