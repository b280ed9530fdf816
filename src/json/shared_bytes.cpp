/*
 * Puts an owner of bytes and a view of them in one shared heap block, then hands out a pointer to
 * the view alone. That pointer shares the block's count, so the last copy to go frees the bytes,
 * whichever kind of owner holds them.
 */
#include "json/shared_bytes.hpp"

#include <algorithm>
#include <utility>

namespace tarnholm::json {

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

BytesInTheMaking::BytesInTheMaking(std::size_t capacity, std::size_t expected)
    : memory_(capacity, true), prefault_(memory_.data(), std::min(expected, capacity)) {}

BytesInTheMaking::~BytesInTheMaking() = default;

SharedBytes BytesInTheMaking::share(std::size_t size) && {
  // The background work must end before the region it was given shrinks and changes owner.
  prefault_.finish();
  memory_.shrink(size);
  const std::string_view bytes(memory_.data(), size);
  return share_owned(std::move(memory_), [bytes](const platform::OwnedMemory&) { return bytes; });
}

}  // namespace tarnholm::json
