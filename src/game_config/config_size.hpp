// The bound on what patches and mods may build. A mod is a file players download from others:
// a few `copy` operations of a table into itself double the configuration each time, so the
// configuration's size (the length of its answer) is followed edit by edit, and an operation
// that takes it past the bound fails like any failing operation. Both ways of patching count
// edits through this one class, so they fail at the same operation. Start-up thread only.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnholm::game_config {

class ConfigSize {
 public:
  // `original`: the answer's length (without its line feed) before any patch.
  explicit ConfigSize(std::size_t original);

  // The length of the configuration now, and the most it may reach.
  std::size_t current() const { return current_; }
  std::size_t limit() const { return limit_; }

  // A member or element of `value_size` put into, or taken out of, a container that held
  // `before` members or elements.
  void insert_member(std::string_view key, std::size_t value_size, std::size_t before);
  void erase_member(std::string_view key, std::size_t value_size, std::size_t before);
  void insert_element(std::size_t value_size, std::size_t before);
  void erase_element(std::size_t value_size, std::size_t before);
  // A value of `old_size` replaced where it stands by one of `new_size`.
  void replace(std::size_t old_size, std::size_t new_size);

  // Throws JsonPatchError saying why when the configuration has grown past the limit.
  void check() const;

 private:
  void grow(std::size_t bytes);
  void shrink(std::size_t bytes);

  std::size_t current_;
  std::size_t limit_;
};

// The bound for an original of `original` bytes: 8 times it, and never below 32 MiB, so that a
// mod may fill a small configuration while no mod can take more than a few hundred MB.
std::size_t config_size_limit(std::size_t original);

}  // namespace tarnholm::game_config
