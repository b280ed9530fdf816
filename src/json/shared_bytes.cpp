#include "json/shared_bytes.hpp"

#include <utility>

#include "platform/memory.hpp"

namespace tarnholm::json {

// Memory from reserve_memory when the system gives it, the heap otherwise.
class BytesInTheMaking::Region {
 public:
  explicit Region(std::size_t size)
      : size_(size ? size : 1), system_(static_cast<char*>(platform::reserve_memory(size_))) {
    if (!system_) heap_ = std::make_unique_for_overwrite<char[]>(size_);  // not zeroed: untouched
  }
  ~Region() {
    if (system_) platform::release_memory(system_, size_);
  }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  char* data() { return system_ ? system_ : heap_.get(); }

  void shrink(std::size_t size) {
    if (!system_ || size == 0 || size >= size_) return;
    platform::shrink_memory(system_, size_, size);
    size_ = size;
  }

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

// The view is taken once the owner has moved into place: a short string's bytes move with it.
template <class Owner, class View>
SharedBytes share_owned(Owner owner, View view_of) {
  auto held = std::make_shared<Owned<Owner>>(Owned<Owner>{std::move(owner), {}});
  held->bytes = view_of(held->owner);
  return SharedBytes(held, &held->bytes);
}

}  // namespace

SharedBytes share_bytes(std::string bytes) {
  return share_owned(std::move(bytes),
                     [](const std::string& owner) { return std::string_view(owner); });
}

BytesInTheMaking::BytesInTheMaking(std::size_t capacity)
    : region_(std::make_unique<Region>(capacity)), data_(region_->data()), capacity_(capacity) {}

BytesInTheMaking::~BytesInTheMaking() = default;

SharedBytes BytesInTheMaking::share(std::size_t size) && {
  region_->shrink(size);
  const std::string_view bytes(data_, size);
  return share_owned(std::move(region_), [bytes](const std::unique_ptr<Region>&) { return bytes; });
}

}  // namespace tarnholm::json
