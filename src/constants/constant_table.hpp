// Every constant of Constant as data (name, kind, value), for code that must look at the table
// as a whole: checks over groups, lookups by name. Read-only after static initialisation; any
// thread may call.
#pragma once
#include <span>
#include <string_view>

namespace tarnholm {

enum class ConstantKind { whole, text, real };

// Only the member that matches `kind` holds the value; the others stay empty.
struct ConstantEntry {
  std::string_view name;
  ConstantKind kind;
  int whole = 0;
  std::string_view text;
  double real = 0.0;
};

// All constants: the whole numbers, then the texts, then the real number, each in list order.
std::span<const ConstantEntry> constant_table();

}  // namespace tarnholm
