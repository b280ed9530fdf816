#include "platform/files.hpp"

#include <utility>

#include "platform/memory.hpp"

namespace tarnholm::platform {
namespace {

// From the size of a huge page on a file's bytes get a region of their own (huge pages where
// offered); smaller ones come from the heap, whose pages the previous file's text has mostly left
// mapped.
constexpr std::size_t own_region_from = std::size_t{2} << 20;

}  // namespace

FileText::FileText(std::size_t capacity) : capacity_(capacity) {
  if (capacity == 0) return;
  if (capacity >= own_region_from) {
    data_ = static_cast<char*>(reserve_memory(capacity));
    own_region_ = data_ != nullptr;
  }
  // Left uninitialised: the file's bytes overwrite it.
  if (data_ == nullptr) data_ = new char[capacity];
}

FileText FileText::fitted(std::size_t capacity, FileText&& reuse) {
  if (reuse.data_ == nullptr) return FileText(capacity);
  // Files read one after another differ a little in size; room for a quarter more keeps one
  // slightly larger file from costing a fresh buffer.
  if (reuse.capacity_ < capacity) return FileText(capacity + capacity / 4);
  FileText text(std::move(reuse));
  text.size_ = 0;
  return text;
}

FileText::FileText(FileText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      own_region_(std::exchange(other.own_region_, false)) {}

FileText& FileText::operator=(FileText&& other) noexcept {
  FileText taken(std::move(other));
  std::swap(data_, taken.data_);
  std::swap(size_, taken.size_);
  std::swap(capacity_, taken.capacity_);
  std::swap(own_region_, taken.own_region_);
  return *this;
}

FileText::~FileText() {
  if (own_region_) {
    release_memory(data_, capacity_);
  } else {
    delete[] data_;
  }
}

}  // namespace tarnholm::platform
