// Bytes made once and then shared read-only by any number of answers and threads (the
// configuration answer). Making them is for one thread; reading them is for any.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/memory.hpp"

namespace tarnholm::json {

// The bytes themselves; whoever holds a copy of the pointer keeps them alive.
using SharedBytes = std::shared_ptr<const std::string_view>;

// Takes `bytes` over as they are.
SharedBytes share_bytes(std::string bytes);

// A region of up to `capacity` bytes, written once and then handed out as SharedBytes. It comes
// straight from the system, advised for huge pages, and only pages written take memory: several
// megabytes are made in place, never grown or copied.
class BytesInTheMaking {
 public:
  // `expected`: bytes the maker is likely to write, whose pages are put in place on another core
  // meanwhile (none when 0).
  explicit BytesInTheMaking(std::size_t capacity, std::size_t expected = 0);
  ~BytesInTheMaking();
  BytesInTheMaking(const BytesInTheMaking&) = delete;
  BytesInTheMaking& operator=(const BytesInTheMaking&) = delete;

  char* data() { return memory_.data(); }
  std::size_t capacity() const { return memory_.size(); }
  // Ends the making with the first `size` bytes; the region beyond them goes back to the system.
  SharedBytes share(std::size_t size) &&;

 private:
  platform::OwnedMemory memory_;
  platform::BackgroundPrefault prefault_;  // declared last: stopped before the memory goes
};

}  // namespace tarnholm::json
