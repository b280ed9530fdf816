#include "platform/files.hpp"

#include <utility>

namespace tarnholm::platform {
namespace {

// From the size of a huge page on a file's bytes get a region of their own (huge pages where
// offered); smaller ones come from the heap, whose pages the previous file's text has mostly left
// mapped.
constexpr std::size_t own_region_from = std::size_t{2} << 20;

}  // namespace

FileText::FileText(std::size_t capacity) : memory_(capacity, capacity >= own_region_from) {}

FileText FileText::fitted(std::size_t capacity, FileText&& reuse) {
  if (reuse.memory_.data() == nullptr) return FileText(capacity);
  // Files read one after another differ a little in size; room for a quarter more keeps one
  // slightly larger file from costing a fresh buffer.
  if (reuse.memory_.size() < capacity) return FileText(capacity + capacity / 4);
  FileText text(std::move(reuse));
  text.size_ = 0;
  return text;
}

FileText::FileText(FileText&& other) noexcept
    : memory_(std::move(other.memory_)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      let_go_(std::exchange(other.let_go_, 0)),
      guard_(std::exchange(other.guard_, -1)),
      file_(std::exchange(other.file_, -1)) {}

FileText& FileText::operator=(FileText&& other) noexcept {
  if (this == &other) return *this;
  unmap();
  memory_ = std::move(other.memory_);
  size_ = std::exchange(other.size_, 0);
  mapped_ = std::exchange(other.mapped_, nullptr);
  let_go_ = std::exchange(other.let_go_, 0);
  guard_ = std::exchange(other.guard_, -1);
  file_ = std::exchange(other.file_, -1);
  return *this;
}

FileText::~FileText() { unmap(); }

}  // namespace tarnholm::platform
