#include "json/shared_bytes.hpp"

#include <utility>

#include "platform/memory.hpp"

namespace tarnholm::json {

// Memory from reserve_memory when the system gives it, the heap otherwise.
class BytesInTheMaking::Region {
 public:
  explicit Region(std::size_t size)
      : size_(size), system_(static_cast<char*>(platform::reserve_memory(size ? size : 1))) {
    if (!system_) heap_ = std::make_unique<char[]>(size);
  }
  ~Region() {
    if (system_) platform::release_memory(system_, size_ ? size_ : 1);
  }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  char* data() { return system_ ? system_ : heap_.get(); }

 private:
  std::size_t size_;
  char* system_;
  std::unique_ptr<char[]> heap_;
};

namespace {

template <class Owner>
struct Owned {
  Owner owner;
  std::string_view bytes;
};

template <class Owner>
SharedBytes share_owned(Owner owner, const char* data, std::size_t size) {
  auto held = std::make_shared<Owned<Owner>>(Owned<Owner>{std::move(owner), {}});
  held->bytes = std::string_view(data, size);
  return SharedBytes(held, &held->bytes);
}

}  // namespace

SharedBytes share_bytes(std::string bytes) {
  auto held = std::make_shared<Owned<std::string>>(Owned<std::string>{std::move(bytes), {}});
  held->bytes = held->owner;
  return SharedBytes(held, &held->bytes);
}

BytesInTheMaking::BytesInTheMaking(std::size_t size)
    : region_(std::make_unique<Region>(size)), data_(region_->data()), size_(size) {}

BytesInTheMaking::~BytesInTheMaking() = default;

SharedBytes BytesInTheMaking::share() && {
  return share_owned(std::move(region_), data_, size_);
}

}  // namespace tarnholm::json
