// Reading JSON text and files into documents (boost::json::value: member order kept, whole
// numbers and fractions distinct). Depends on nothing of ours; any thread may call.
#pragma once
#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnholm::json {

// Parses `text`; throws std::runtime_error naming the problem when it is not valid JSON
// (a byte-order mark counts as invalid, as does invalid UTF-8).
// `storage` chooses the memory resource of the document (the default heap when empty).
boost::json::value parse_json(std::string_view text, boost::json::storage_ptr storage = {});

// Reads a whole file; throws std::runtime_error naming the file when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);

// read_text_file + parse_json; the error names the file and what is wrong.
boost::json::value read_json_file(const std::filesystem::path& path);

}  // namespace tarnholm::json
