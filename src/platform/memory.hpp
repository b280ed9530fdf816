// Large regions of memory straight from the system, for arenas that live as long as the
// process, and OwnedMemory for bytes that are written once in place. Any thread may call.
#pragma once
#include <atomic>
#include <cstddef>
#include <thread>

namespace tarnholm::platform {

// `bytes` of zeroed read-write memory of which only touched pages take physical memory, backed
// by huge pages where the system offers them; nullptr when the system has none to give.
void* reserve_memory(std::size_t bytes);

// `bytes` of zeroed read-write memory whose pages are all in place on return, for a caller about
// to fill most of it: one system call instead of a page fault for each page. No huge pages (the
// callers' regions are small). nullptr when the system has none to give. Given back, whole or
// its end, like a region from reserve_memory.
void* take_populated_memory(std::size_t bytes);

// Gives back the end of a region from reserve_memory of `bytes`, keeping its first `kept` bytes;
// from here on the region's size is `kept`.
void shrink_memory(void* region, std::size_t bytes, std::size_t kept) noexcept;

// The whole pages inside [`begin`, `begin` + `bytes`) of a region from reserve_memory or
// take_populated_memory stop taking physical memory; the region keeps its size. What they held
// is lost: the caller never reads them again (they read as zeros or as anything). For bytes a
// caller is done with while the rest of its region lives on.
void forget_pages(void* begin, std::size_t bytes) noexcept;

// Gives back a region from reserve_memory with the same size.
void release_memory(void* region, std::size_t bytes) noexcept;

// The heap's free pages go back to the system: after a stage that built and dropped many small
// objects, which the heap otherwise keeps for later ones. A system without the means does nothing.
void return_free_heap() noexcept;

// Puts the pages of [`begin`, `begin` + `bytes`) of a region from reserve_memory in place on
// another core while the owner fills the region from its start: the first touch of fresh memory
// costs more than writing it, and that cost leaves the owner's core. The pages' contents never
// change: a page the owner has written stays as written. Stops early and waits for the other
// core when the object goes, or when finish() is called (before the region shrinks or goes). A
// system without the means does nothing.
class BackgroundPrefault {
 public:
  BackgroundPrefault() noexcept = default;
  BackgroundPrefault(void* begin, std::size_t bytes);
  ~BackgroundPrefault() { finish(); }
  BackgroundPrefault(const BackgroundPrefault&) = delete;
  BackgroundPrefault& operator=(const BackgroundPrefault&) = delete;

  void finish() noexcept;

 private:
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

// Puts the pages of [`begin`, `begin` + `bytes`) in place for writing, their contents unchanged;
// false when the system cannot (the caller then lets them fault in as touched).
bool prefault_pages(void* begin, std::size_t bytes) noexcept;

// Bytes left uninitialised for their owner to write: a region from reserve_memory when
// `from_system` asks for one and the system gives it, the heap otherwise. Move-only; the memory
// goes back with the object.
class OwnedMemory {
 public:
  OwnedMemory() noexcept = default;
  OwnedMemory(std::size_t bytes, bool from_system);
  OwnedMemory(OwnedMemory&& other) noexcept;
  OwnedMemory& operator=(OwnedMemory&& other) noexcept;
  ~OwnedMemory();

  char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  // Keeps the first `kept` bytes; a system region gives the rest back, the heap keeps it.
  void shrink(std::size_t kept) noexcept;

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool from_system_ = false;
};

}  // namespace tarnholm::platform
