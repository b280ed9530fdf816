#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/memory.hpp"

namespace tarnholm::platform {

OwnedMemory::OwnedMemory(std::size_t bytes, bool from_system) : size_(bytes) {
  if (bytes == 0) return;
  if (from_system) {
    data_ = static_cast<char*>(reserve_memory(bytes));
    from_system_ = data_ != nullptr;
  }
  // Not zeroed: the owner writes every byte it reads back, and untouched pages stay unmapped.
  if (data_ == nullptr) data_ = new char[bytes];
}

OwnedMemory::OwnedMemory(OwnedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      from_system_(std::exchange(other.from_system_, false)) {}

OwnedMemory& OwnedMemory::operator=(OwnedMemory&& other) noexcept {
  OwnedMemory taken(std::move(other));
  std::swap(data_, taken.data_);
  std::swap(size_, taken.size_);
  std::swap(from_system_, taken.from_system_);
  return *this;
}

OwnedMemory::~OwnedMemory() {
  if (from_system_) {
    release_memory(data_, size_);
  } else {
    delete[] data_;
  }
}

BackgroundPrefault::BackgroundPrefault(void* begin, std::size_t bytes) {
  if (begin == nullptr || bytes == 0) return;
  try {
    worker_ = std::thread([this, at = static_cast<char*>(begin), bytes] {
      // A piece at a time, so that a finished owner does not wait for the rest.
      constexpr std::size_t piece = std::size_t{1} << 20;
      for (std::size_t done = 0; done < bytes && !stop_.load(std::memory_order_relaxed);
           done += piece) {
        if (!prefault_pages(at + done, std::min(piece, bytes - done))) return;
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the pages fault in as the owner touches them.
  }
}

void BackgroundPrefault::finish() noexcept {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void OwnedMemory::shrink(std::size_t kept) noexcept {
  if (!from_system_ || kept == 0 || kept >= size_) return;
  shrink_memory(data_, size_, kept);
  size_ = kept;
}

}  // namespace tarnholm::platform
