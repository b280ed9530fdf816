#include "json/arena.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include <boost/json/memory_resource.hpp>
#include <boost/json/monotonic_resource.hpp>

#include "json/address_checker.hpp"
#include "platform/memory.hpp"

namespace tarnholm::json {
namespace {

// The leak checker looks for pointers in the heap, the stacks and the globals, not in memory
// mapped by hand: a heap block that only a pooled document points to (a long string) would be
// reported lost while the document is alive. A region is shown to it for as long as it holds
// blocks; `bytes` must be the same when it is hidden again.
void show_to_leak_checker([[maybe_unused]] void* region, [[maybe_unused]] std::size_t bytes) {
#ifdef TARNHOLM_LEAK_CHECKED
  if (region != nullptr && bytes != 0) __lsan_register_root_region(region, bytes);
#endif
}

void hide_from_leak_checker([[maybe_unused]] void* region, [[maybe_unused]] std::size_t bytes) {
#ifdef TARNHOLM_LEAK_CHECKED
  if (region != nullptr && bytes != 0) __lsan_unregister_root_region(region, bytes);
#endif
}

class DocumentArena final : public boost::json::memory_resource {
 public:
  DocumentArena(void* region, std::size_t bytes, std::size_t prefault)
      : region_(region),
        bytes_(bytes),
        carve_(static_cast<unsigned char*>(region), bytes),
        prefault_(region, std::min(prefault, bytes)) {
    mark_unusable(region, bytes);
  }

  ~DocumentArena() override {
    prefault_.finish();
    carve_.release();
    mark_usable(region_, bytes_);
    platform::release_memory(region_, bytes_);
  }

 private:
  void* do_allocate(std::size_t n, std::size_t align) override {
    void* block = carve_.allocate(n, align);
    mark_usable(block, n);
    return block;
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

  void* region_;
  std::size_t bytes_;
  boost::json::monotonic_resource carve_;  // released before the region goes
  platform::BackgroundPrefault prefault_;
};

constexpr std::size_t small_page = 4096;

std::size_t rounded_up(std::size_t bytes, std::size_t step) {
  return (bytes + step - 1) / step * step;
}

}  // namespace

// Blocks are handed out in steps of `grain` bytes, each aligned to it: a save's blocks are mostly
// entries of 100 to 200 bytes and keys, which a finer step would not fit better.
class DocumentPool::Blocks {
 public:
  explicit Blocks(std::size_t bytes) {
    region_size_ = rounded_up(bytes, small_page);
    region_ = static_cast<unsigned char*>(platform::take_populated_memory(region_size_));
    if (region_ == nullptr) region_size_ = 0;
    next_ = region_;
    end_ = region_ + region_size_;
    show_to_leak_checker(region_, region_size_);
    mark_unusable(region_, region_size_);
  }

  ~Blocks() {
    for (auto [chunk, bytes] : chunks_) {
      mark_usable(chunk, bytes);
      ::operator delete(chunk, std::align_val_t(grain));
    }
    hide_from_leak_checker(region_, region_size_);
    mark_usable(region_, region_size_);
    if (region_ != nullptr) platform::release_memory(region_, region_size_);
  }

  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  void* allocate(std::size_t n, std::size_t align) {
    if (!pooled(n, align)) return ::operator new(n, std::align_val_t(align));
    FreeBlock*& head = free_[list_of(n)];
    const std::size_t size = (list_of(n) + 1) * grain;
    if (head != nullptr) {
      mark_usable(head, sizeof(FreeBlock));
      return handed_out(std::exchange(head, head->next), n, size);
    }
    if (static_cast<std::size_t>(end_ - next_) < size) {
      // A chunk of half what the pool holds (a document denser than its text takes a few), and
      // at least a small one; its pages are touched only as it is carved.
      const std::size_t bytes = std::clamp(bytes_held() / 2, min_chunk_bytes, max_chunk_bytes);
      next_ = static_cast<unsigned char*>(::operator new(bytes, std::align_val_t(grain)));
      chunks_.push_back({next_, bytes});
      chunk_bytes_ += bytes;
      end_ = next_ + bytes;
      mark_unusable(next_, bytes);
    }
    return handed_out(std::exchange(next_, next_ + size), n, size);
  }

  void deallocate(void* p, std::size_t n, std::size_t align) noexcept {
    if (!pooled(n, align)) {
      ::operator delete(p, std::align_val_t(align));
      return;
    }
    FreeBlock*& head = free_[list_of(n)];
    mark_usable(p, sizeof(FreeBlock));
    head = ::new (p) FreeBlock{head};
    mark_unusable(p, (list_of(n) + 1) * grain);
  }

  // The region ends at the page of the last block carved so far; later blocks that do not fit
  // in what is left of that page come from heap chunks.
  void give_back_unused() noexcept {
    if (region_ == nullptr || !chunks_.empty()) return;  // the parse used it all
    const std::size_t kept = rounded_up(static_cast<std::size_t>(next_ - region_), small_page);
    if (kept == 0 || kept >= region_size_) return;
    hide_from_leak_checker(region_, region_size_);
    mark_usable(region_ + kept, region_size_ - kept);
    platform::shrink_memory(region_, region_size_, kept);
    region_size_ = kept;
    show_to_leak_checker(region_, region_size_);
    end_ = region_ + kept;
  }

  std::size_t bytes_held() const noexcept { return region_size_ + chunk_bytes_; }

 private:
  static constexpr std::size_t grain = 16;
  static constexpr std::size_t largest_pooled = 1024;
  // Heap chunks carved once the region is used up.
  static constexpr std::size_t min_chunk_bytes = 16 * 1024;
  static constexpr std::size_t max_chunk_bytes = 1 << 20;

  struct FreeBlock {
    FreeBlock* next;
  };

  static bool pooled(std::size_t n, std::size_t align) {
    return n <= largest_pooled && align <= grain;
  }
  static std::size_t list_of(std::size_t n) { return n == 0 ? 0 : (n - 1) / grain; }

  // A block of `size` bytes given for `n`: only those n are usable, so that a write past them
  // is reported even inside the block's step.
  static void* handed_out(void* block, std::size_t n, std::size_t size) noexcept {
    mark_unusable(block, size);
    mark_usable(block, n);
    return block;
  }

  unsigned char* region_ = nullptr;
  std::size_t region_size_ = 0;
  unsigned char* next_ = nullptr;  // carving point, in the region or the newest chunk
  unsigned char* end_ = nullptr;
  std::vector<std::pair<void*, std::size_t>> chunks_;
  std::size_t chunk_bytes_ = 0;
  std::array<FreeBlock*, largest_pooled / grain> free_{};
};

namespace {

// The resource the document holds: it owns the pool, which lives as long as the document.
class PoolOwner final : public boost::json::memory_resource {
 public:
  explicit PoolOwner(std::unique_ptr<DocumentPool::Blocks> blocks) : blocks_(std::move(blocks)) {}

 private:
  void* do_allocate(std::size_t n, std::size_t align) override {
    return blocks_->allocate(n, align);
  }
  void do_deallocate(void* p, std::size_t n, std::size_t align) override {
    blocks_->deallocate(p, n, align);
  }
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

  std::unique_ptr<DocumentPool::Blocks> blocks_;
};

}  // namespace

// A parsed save takes a little less than its text (0.93 to 0.95 of it, measured on saves of
// 2,000 and 20,000 entries and on neighbours), and less again outside the pooled sizes. The
// region stops at 64 MiB, 16 times the largest save we know of: a larger file is seldom a save,
// and the parse of anything else fails long before filling it; the rest comes from heap chunks.
DocumentPool::DocumentPool(std::size_t text_bytes) {
  constexpr std::size_t largest_region = std::size_t{64} << 20;
  auto blocks = std::make_unique<Blocks>(std::min(text_bytes, largest_region));
  blocks_ = blocks.get();
  storage_ = boost::json::make_shared_resource<PoolOwner>(std::move(blocks));
}

DocumentPool::~DocumentPool() = default;

void DocumentPool::give_back_unused() noexcept { blocks_->give_back_unused(); }

std::size_t DocumentPool::bytes_held() const noexcept { return blocks_->bytes_held(); }

boost::json::storage_ptr make_document_arena(std::size_t bytes, std::size_t prefault) {
  void* region = platform::reserve_memory(bytes);
  if (region == nullptr) return {};
  return boost::json::make_shared_resource<DocumentArena>(region, bytes, prefault);
}

// Bumps through the kept region; what does not fit is taken from the heap and remembered, so
// that the next use starts with a region that fits it too. Nothing is freed before the next use.
class ReusableArena::Region final : public boost::json::memory_resource {
 public:
  ~Region() override {
    release_spilled();
    mark_usable(memory_.get(), size_);
  }

  // What the last use's documents held becomes unusable: they must be gone by now.
  void restart() {
    release_spilled();
    if (overflow_ > 0) {
      // Room for what spilled last time, and a margin so that a slowly growing save does not
      // spill on every use.
      const std::size_t wanted = size_ + overflow_ + (size_ + overflow_) / 4;
      mark_usable(memory_.get(), size_);
      memory_.reset(new unsigned char[wanted]);
      size_ = wanted;
    }
    mark_unusable(memory_.get(), size_);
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
      mark_usable(memory_.get() + start, n);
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
