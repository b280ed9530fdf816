// The game's named values in the client's own numbering and names: command wire names,
// tutorial-neighbour map ids, item ids and the client's display and battle values.
// Any code may read them; they are compile-time constants, so any thread may too.
#pragma once
#include <string_view>

namespace tarnholm {

// A namespace of named values that code names as members (Constant::CMD_BUY). The lists live
// in the .inc files beside this header, one per kind, so the same lists also build the
// reflection table of constant_table.hpp.
struct Constant {
  Constant() = delete;

#define TARNHOLM_WHOLE(name, value) static constexpr int name = value;
#define TARNHOLM_TEXT(name, value) static constexpr std::string_view name = value;
#define TARNHOLM_REAL(name, value) static constexpr double name = value;
// The kinds keep their order: whole, text, real.
// clang-format off
#include "constants/whole_constants.inc"
#include "constants/text_constants.inc"
#include "constants/real_constants.inc"
// clang-format on
#undef TARNHOLM_WHOLE
#undef TARNHOLM_TEXT
#undef TARNHOLM_REAL
};

}  // namespace tarnholm
