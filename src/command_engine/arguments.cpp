/*
 * Bounds-checked access to one command argument: the typed readers fetch through at(), so a
 * position past the end throws RequestFailure before any conversion starts.
 */
#include "command_engine/arguments.hpp"

#include "common/errors.hpp"
#include "json/values.hpp"

namespace tarnholm::command_engine {

const boost::json::value& Arguments::at(std::size_t position) const {
  if (position >= args_.size()) {
    // Counted from 1 in the message: position 2 of a two-element array is reported as argument 3.
    throw RequestFailure("argument " + std::to_string(position + 1) +
                         " is missing (the command has " + std::to_string(args_.size()) + ")");
  }
  return args_[position];
}

std::int64_t Arguments::integer_at(std::size_t position) const {
  return json::read_as_integer(at(position));
}

std::string Arguments::text_at(std::size_t position) const {
  return json::read_as_text(at(position));
}

bool Arguments::flag_at(std::size_t position) const { return json::is_truthy(at(position)); }

}  // namespace tarnholm::command_engine
