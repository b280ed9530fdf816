#include "platform/files.hpp"

#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/windows/system_text.hpp"

namespace tarnholm::platform {
namespace {

[[noreturn]] void fail(std::string step, DWORD error = GetLastError()) {
  throw FileError(std::move(step), windows::error_message(error));
}

// Closes the handle on every way out.
struct Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE release() {
    HANDLE h = handle;
    handle = INVALID_HANDLE_VALUE;
    return h;
  }
};

// Writes, flushes and closes an open file, reporting the first step that fails. CreateFileW
// handles know no text mode: the bytes reach the disk as given.
void finish_file(Handle& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file.handle, bytes.data(), piece, &written, nullptr)) fail("write");
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.handle)) fail("flush");
  if (!CloseHandle(file.release())) fail("close");
}

// Errors that mean another program has the file open right now, not that it cannot be replaced.
bool held_by_another_program(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// A security descriptor whose protected DACL grants the current user full access and nobody
// else anything, inherited permissions of the folder included.
struct OwnerOnly {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ~OwnerOnly() {
    if (descriptor) LocalFree(descriptor);
  }
};

std::wstring current_user_sid() {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.handle)) fail("open");
  DWORD size = 0;
  GetTokenInformation(token.handle, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<unsigned char[]>(size);
  if (!GetTokenInformation(token.handle, TokenUser, buffer.get(), size, &size)) fail("open");
  wchar_t* sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid_text)) {
    fail("open");
  }
  std::wstring sid(sid_text);
  LocalFree(sid_text);
  return sid;
}

void make_owner_only(OwnerOnly& security) {
  const std::wstring sddl = L"D:P(A;;FA;;;" + current_user_sid() + L")";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &security.descriptor, nullptr)) {
    fail("open");
  }
}

}  // namespace

FileText read_whole_file(const std::filesystem::path& path, FileText&& reuse,
                         std::uint64_t max_bytes) {
  Handle file{CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) fail("open");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.handle, &size)) fail("read");
  if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
    throw FileTooLarge(static_cast<std::uint64_t>(size.QuadPart), max_bytes);
  }
  FileText text = FileText::fitted(static_cast<std::size_t>(size.QuadPart), std::move(reuse));
  while (text.size_ < text.memory_.size()) {
    const std::size_t left = text.memory_.size() - text.size_;
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD read = 0;
    if (!ReadFile(file.handle, text.memory_.data() + text.size_, piece, &read, nullptr))
      fail("read");
    if (read == 0) break;  // the file shrank since it was opened
    text.size_ += read;
  }
  return text;
}

// Windows texts are always read: a mapped file there cannot be cut short, but nor can it be
// replaced while the server runs, which players editing the configuration would trip over.
std::optional<FileText> map_whole_file(const std::filesystem::path&, std::string_view) {
  return std::nullopt;
}

void FileText::let_go_before(std::size_t) noexcept {}
void FileText::copy_out(std::size_t offset, std::size_t length, char* out) const noexcept {
  std::copy_n(view().data() + offset, length, out);
}

void FileText::unmap() noexcept {}

void write_file_to_disk(const std::filesystem::path& path, std::string_view bytes) {
  if (!DeleteFileW(path.c_str())) {
    // Nothing there, or no folder: the creation below names the real problem.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) fail("delete", error);
  }
  Handle file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) fail("open");
  finish_file(file, bytes);
}

// Six tries 50 ms apart: an antivirus scan or a sync tool's read usually lets go within that.
ReplacedFile move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  constexpr int tries = 6;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ReplacedFile();
    }
    const DWORD error = GetLastError();
    if (attempt == tries || !held_by_another_program(error)) fail("replace", error);
    Sleep(50);
  }
}

// The replaced file is never held open here: that would make MoveFileExW fail.
ReplacedFile& ReplacedFile::operator=(ReplacedFile&& other) noexcept {
  handle_ = std::exchange(other.handle_, -1);
  return *this;
}
ReplacedFile::~ReplacedFile() = default;

// MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
void flush_folder(const std::filesystem::path&) noexcept {}

void remove_file(const std::filesystem::path& path) noexcept { DeleteFileW(path.c_str()); }

bool create_private_file(const std::filesystem::path& path, std::string_view bytes) {
  OwnerOnly security;
  make_owner_only(security);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), security.descriptor, FALSE};
  Handle file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    fail("open", error);
  }
  try {
    finish_file(file, bytes);
  } catch (...) {
    CloseHandle(file.release());
    remove_file(path);
    throw;
  }
  return true;
}

// Whether the old ACL let others in is not asked: the protected owner-only ACL is put in place
// whatever it was, silently.
bool restrict_to_owner(const std::filesystem::path& path) noexcept {
  try {
    OwnerOnly security;
    make_owner_only(security);
    SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                     security.descriptor);
  } catch (const FileError&) {
  }
  return false;
}

// The claim is a byte-range lock far beyond the file's end, not the sharing mode: others may
// open and read the (empty) file, so a backup program copies the saves folder while the server
// runs, yet a second server's lock on the same byte fails. Read access alone, so that a copier
// that shares only reading still opens it; no delete sharing, so the file cannot vanish from
// under the claim.
LockAttempt try_lock_file(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // An older server held the file with no sharing at all.
    if (error == ERROR_SHARING_VIOLATION) return {LockOutcome::held_elsewhere, -1, {}};
    return {LockOutcome::failed, -1, windows::error_message(error)};
  }
  OVERLAPPED far_byte{};
  far_byte.OffsetHigh = 0x40000000;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &far_byte)) {
    return {LockOutcome::taken, reinterpret_cast<std::intptr_t>(handle), {}};
  }
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ||
      error == ERROR_IO_PENDING) {
    return {LockOutcome::held_elsewhere, -1, {}};
  }
  return {LockOutcome::failed, -1, windows::error_message(error)};
}

void close_lock(std::intptr_t handle) noexcept { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

std::string_view native_line_end() { return "\r\n"; }

}  // namespace tarnholm::platform
