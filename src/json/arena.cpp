#include "json/arena.hpp"

#include <sys/mman.h>

#include <boost/json/memory_resource.hpp>
#include <boost/json/monotonic_resource.hpp>

namespace tarnholm::json {
namespace {

class DocumentArena final : public boost::json::memory_resource {
 public:
  DocumentArena(void* region, std::size_t bytes)
      : region_(region), bytes_(bytes), carve_(static_cast<unsigned char*>(region), bytes) {}

  ~DocumentArena() override {
    carve_.release();
    munmap(region_, bytes_);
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
  void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return {};
#ifdef MADV_HUGEPAGE
  madvise(region, bytes, MADV_HUGEPAGE);  // advice only: without huge pages it is a plain arena
#endif
  return boost::json::make_shared_resource<DocumentArena>(region, bytes);
}

}  // namespace tarnholm::json
