/*
 * Looks members up and throws a RequestFailure naming the key instead of returning null. The typed
 * forms chain three steps: member finds the value or reports it missing, if_object or if_array
 * yields null for another kind, and of_kind turns that null into its own message. The references
 * returned point into the caller's document.
 */
#include "json/checked_access.hpp"

#include <string>
#include <utility>

#include "common/errors.hpp"
#include "json/values.hpp"

namespace tarnholm::json {
namespace {

template <typename T>
T& of_kind(T* found, std::string_view key, const char* kind) {
  if (!found) throw RequestFailure("the member '" + std::string(key) + "' is not " + kind);
  return *found;
}

}  // namespace

const boost::json::value& member(const boost::json::object& o, std::string_view key) {
  const auto* found = o.if_contains(key);
  if (!found) throw RequestFailure("the member '" + std::string(key) + "' is missing");
  return *found;
}

boost::json::value& member(boost::json::object& o, std::string_view key) {
  // as_const picks the const overload, without which this would call itself forever; the cast only
  // takes back the const added here.
  return const_cast<boost::json::value&>(member(std::as_const(o), key));
}

boost::json::object& object_member(boost::json::object& o, std::string_view key) {
  return of_kind(member(o, key).if_object(), key, "an object");
}

const boost::json::object& object_member(const boost::json::object& o, std::string_view key) {
  return of_kind(member(o, key).if_object(), key, "an object");
}

boost::json::array& array_member(boost::json::object& o, std::string_view key) {
  return of_kind(member(o, key).if_array(), key, "an array");
}

const boost::json::array& array_member(const boost::json::object& o, std::string_view key) {
  return of_kind(member(o, key).if_array(), key, "an array");
}

// For 3 elements, -1 gives 2 and -3 gives 0, while 3 and -4 throw.
std::size_t array_position(std::size_t size, std::int64_t position) {
  const auto resolved = resolve_position(size, position);
  if (!resolved) {
    throw RequestFailure("position " + std::to_string(position) + " is outside an array of " +
                         std::to_string(size) + " elements");
  }
  return *resolved;
}

}  // namespace tarnholm::json
