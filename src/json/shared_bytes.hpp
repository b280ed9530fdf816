// Bytes made once and then shared read-only by any number of answers and threads (the
// configuration answer). Making them is for one thread; reading them is for any.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarnholm::json {

// The bytes themselves; whoever holds a copy of the pointer keeps them alive.
using SharedBytes = std::shared_ptr<const std::string_view>;

// Takes `bytes` over as they are.
SharedBytes share_bytes(std::string bytes);

// A region of exactly `size` bytes, written once and then handed out as SharedBytes. The region
// comes straight from the system, advised for huge pages, so several megabytes are faulted in
// cheaply and never grown or copied.
class BytesInTheMaking {
 public:
  explicit BytesInTheMaking(std::size_t size);
  ~BytesInTheMaking();
  BytesInTheMaking(const BytesInTheMaking&) = delete;
  BytesInTheMaking& operator=(const BytesInTheMaking&) = delete;

  char* data() { return data_; }
  std::size_t size() const { return size_; }
  // Ends the making: the bytes are read-only from here on.
  SharedBytes share() &&;

 private:
  class Region;
  std::unique_ptr<Region> region_;
  char* data_;
  std::size_t size_;
};

}  // namespace tarnholm::json
