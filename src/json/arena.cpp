#include "json/arena.hpp"

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include <boost/json/memory_resource.hpp>
#include <boost/json/monotonic_resource.hpp>

#include "platform/memory.hpp"

namespace tarnholm::json {
namespace {

class DocumentArena final : public boost::json::memory_resource {
 public:
  DocumentArena(void* region, std::size_t bytes)
      : region_(region), bytes_(bytes), carve_(static_cast<unsigned char*>(region), bytes) {}

  ~DocumentArena() override {
    carve_.release();
    platform::release_memory(region_, bytes_);
  }

 private:
  void* do_allocate(std::size_t n, std::size_t align) override { return carve_.allocate(n, align); }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

  void* region_;
  std::size_t bytes_;
  boost::json::monotonic_resource carve_;  // declared last: released before the region goes
};

}  // namespace

boost::json::storage_ptr make_document_arena(std::size_t bytes) {
  void* region = platform::reserve_memory(bytes);
  if (region == nullptr) return {};
  return boost::json::make_shared_resource<DocumentArena>(region, bytes);
}

// Bumps through the kept region; what does not fit is taken from the heap and remembered, so
// that the next use starts with a region that fits it too. Nothing is freed before the next use.
class ReusableArena::Region final : public boost::json::memory_resource {
 public:
  ~Region() override { release_spilled(); }

  void restart() {
    release_spilled();
    if (overflow_ > 0) {
      // Room for what spilled last time, and a margin so that a slowly growing save does not
      // spill on every use.
      const std::size_t wanted = size_ + overflow_ + (size_ + overflow_) / 4;
      memory_.reset(new unsigned char[wanted]);
      size_ = wanted;
    }
    used_ = 0;
    overflow_ = 0;
  }

 private:
  void release_spilled() {
    for (auto [p, align] : spilled_) ::operator delete(p, std::align_val_t(align));
    spilled_.clear();
  }

  void* do_allocate(std::size_t n, std::size_t align) override {
    const auto base = reinterpret_cast<std::uintptr_t>(memory_.get());
    const std::size_t start = ((base + used_ + align - 1) & ~(std::uintptr_t{align} - 1)) - base;
    if (start + n <= size_) {
      used_ = start + n;
      return memory_.get() + start;
    }
    overflow_ += n + align;
    void* p = ::operator new(n, std::align_val_t(align));
    spilled_.push_back({p, align});
    return p;
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

  std::unique_ptr<unsigned char[]> memory_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  std::size_t overflow_ = 0;
  std::vector<std::pair<void*, std::size_t>> spilled_;
};

}  // namespace tarnholm::json

// Documents in the arena are dropped without visiting their elements.
template <>
struct boost::json::is_deallocate_trivial<tarnholm::json::ReusableArena::Region> : std::true_type {
};

namespace tarnholm::json {

ReusableArena::ReusableArena() : region_(std::make_unique<Region>()) {}
ReusableArena::~ReusableArena() = default;

boost::json::storage_ptr ReusableArena::begin_use() {
  region_->restart();
  return boost::json::storage_ptr(region_.get());
}

}  // namespace tarnholm::json
