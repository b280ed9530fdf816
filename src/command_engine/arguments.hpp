// A command's positional arguments. Every argument a rule reads must be present, also those it
// does not use; a missing one ends the request. Read-only view over the batch's array; any
// thread may use its own instance.
#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnholm::command_engine {

class Arguments {
 public:
  explicit Arguments(const boost::json::array& args) : args_(args) {}

  // The argument at `position` (from 0); throws RequestFailure when the array is too short.
  const boost::json::value& at(std::size_t position) const;
  std::int64_t integer_at(std::size_t position) const;  // read as an integer
  std::string text_at(std::size_t position) const;      // read as text
  bool flag_at(std::size_t position) const;             // is_truthy

  std::size_t size() const { return args_.size(); }
  const boost::json::array& all() const { return args_; }

 private:
  const boost::json::array& args_;
};

}  // namespace tarnholm::command_engine
