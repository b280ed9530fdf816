// Serving files from the data folders: path safety, content types and revalidation. Reads files
// only and prints nothing; any thread may call.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "server/http.hpp"

namespace tarnholm::server {

// `path` (a URL remainder, already percent-decoded) with its "." and ".." segments resolved, as a
// relative path that stays inside its folder; nothing when it would leave the folder, is
// absolute, holds a backslash or NUL, or names the folder itself.
std::optional<std::string> contained_path(std::string_view path);

// The content type for a file name, by its extension (application/octet-stream when unknown).
std::string_view content_type_for(std::string_view file_name);

// Answers `file` (following symbolic links) with its content type, Last-Modified and ETag, or
// 304 when the request's validators match, or 404 when it is not a regular file, or 503 when
// the process has no descriptor left to open it.
void send_file(Exchange& ex, platform::FileSystem& files, const std::filesystem::path& file);

// send_file for the URL remainder `path` inside `folder` (joined by path_inside), or 404 when the
// path could leave the folder or name a device.
void send_contained_file(Exchange& ex, platform::FileSystem& files,
                         const std::filesystem::path& folder, std::string_view path);

}  // namespace tarnholm::server
