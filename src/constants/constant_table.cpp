#include "constants/constant_table.hpp"

#include "constants/constants.hpp"

namespace tarnholm {
namespace {

// Built from the very lists that define Constant, reading each value back from Constant itself,
// so the table cannot drift from the members.
constexpr ConstantEntry entries[] = {
#define TARNHOLM_WHOLE(name, value) {#name, ConstantKind::whole, Constant::name, {}, 0.0},
#define TARNHOLM_TEXT(name, value) {#name, ConstantKind::text, 0, Constant::name, 0.0},
#define TARNHOLM_REAL(name, value) {#name, ConstantKind::real, 0, {}, Constant::name},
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

}  // namespace

std::span<const ConstantEntry> constant_table() { return entries; }

}  // namespace tarnholm
