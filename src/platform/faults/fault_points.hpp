// Fault points of the platform layer, for the fault-injection test program only: the POSIX file
// and socket calls (posix/system_calls.hpp) pass through here when built with
// TARNHOLM_FAULT_POINTS, which only that program's copy of the platform files is. The server
// binary has none of this. A test can make the Nth call of a kind fail with an errno of its
// choosing, and can cut the power: every byte and every folder entry not yet flushed to the disk
// is dropped, as a crash of the whole machine would drop them.
// Any thread may call; the state is one per process, behind one mutex.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tarnholm::platform::fault_points {

// The calls that can be made to fail. `any` only counts and matches: it is never a call's own kind.
enum class Call { open, read, write, fsync, rename, send, map, any };
inline constexpr std::size_t call_kinds = 8;
std::string_view call_name(Call call);

// A planned failure: the `nth` call of kind `call` from now (1 is the next one) fails with
// `error`. With `lasting`, every later call of that kind fails too (a disk that stays full).
struct Fault {
  Call call = Call::any;
  std::uint64_t nth = 1;
  int error = 0;
  bool lasting = false;
};

// Plans `fault` and restarts the counts; an earlier plan is dropped.
void arm(const Fault& fault);
// No failure planned any more; the counts go on.
void disarm();
// Calls of `call` since the last arm or reset_counts, the failed one included.
std::uint64_t calls(Call call);
void reset_counts();
// Whether the planned failure has happened since it was armed.
bool fired();

// Called by the seam before each call: the errno the call must fail with, or 0 to make it.
int injected_error(Call call);

// The power-loss model. From watch_for_power_loss on, the folder tree under `root` has a durable
// image: its files as they are now. A file's bytes enter the image when the file is flushed
// (fsync); a folder's entries (creations, renames, removals) when the folder itself is flushed.
// cut_power rewrites the tree as the image has it: unflushed bytes and entries are gone, and
// files that were never flushed are empty. Folders themselves are kept as they are.
void watch_for_power_loss(const std::filesystem::path& root);
void cut_power();
void stop_watching();

// Called by the seam after a successful fsync of `fd`, and after an open that created a file.
void flushed(int fd);
void created(int fd);

}  // namespace tarnholm::platform::fault_points
