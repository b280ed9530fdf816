/*
 * Adds, subtracts, compares and scales JSON numbers without rounding whole ones. Operands are
 * taken apart into a Number and computed on in 128 bits when both are whole, in double otherwise;
 * a sum or difference then goes back through whole_value or fraction_value, which throw for what a
 * save cannot hold. Comparing makes no new number, so it has no range to check.
 */
#include "json/arithmetic.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "common/errors.hpp"
#include "json/values.hpp"

namespace tarnholm::json {
namespace {

using wide = __int128;

// A JSON number taken apart: whole numbers are carried wider than int64 so that sums of two
// stored values cannot overflow before the range check.
struct Number {
  bool whole;
  wide integer;
  double fraction;

  double as_double() const { return whole ? static_cast<double>(integer) : fraction; }
};

Number number_of(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::int64: return {true, v.get_int64(), 0};
    case boost::json::kind::uint64: return {true, static_cast<wide>(v.get_uint64()), 0};
    case boost::json::kind::double_: return {false, 0, v.get_double()};
    default: throw RequestFailure("expected a number, got " + quoted(v));
  }
}

// Prefers int64, so the uint64 kind appears only above int64's maximum: 2^63 - 1 comes back as
// int64, 2^63 as uint64, while 2^64 and -2^63 - 1 throw.
boost::json::value whole_value(wide n) {
  if (n >= std::numeric_limits<std::int64_t>::min() &&
      n <= std::numeric_limits<std::int64_t>::max()) {
    return static_cast<std::int64_t>(n);
  }
  if (n > 0 && n <= static_cast<wide>(std::numeric_limits<std::uint64_t>::max())) {
    return static_cast<std::uint64_t>(n);
  }
  throw RequestFailure("a balance went beyond the range of whole numbers a save can hold");
}

// A save file cannot hold inf or nan; refusing here keeps the save loadable.
boost::json::value fraction_value(double d) {
  if (!std::isfinite(d)) throw RequestFailure("a balance went beyond the range of numbers");
  return d;
}

// The bound is checked before the cast because converting a double outside int64 is undefined.
// -2.7 gives -2; -2^63 itself is refused too.
wide truncated(double d) {
  if (!std::isfinite(d) || std::fabs(d) >= 0x1p63) {
    throw RequestFailure("a number is too large to be truncated to a whole number");
  }
  return static_cast<wide>(static_cast<std::int64_t>(std::trunc(d)));
}

// One fraction makes the result a fraction even when it comes out whole: 3 + 1.0 gives 4.0.
boost::json::value combine(const boost::json::value& a, const boost::json::value& b, int sign) {
  const Number x = number_of(a);
  const Number y = number_of(b);
  if (x.whole && y.whole)
    return whole_value(sign > 0 ? x.integer + y.integer : x.integer - y.integer);
  return fraction_value(sign > 0 ? x.as_double() + y.as_double() : x.as_double() - y.as_double());
}

}  // namespace

boost::json::value add_numbers(const boost::json::value& a, const boost::json::value& b) {
  return combine(a, b, +1);
}

boost::json::value subtract_numbers(const boost::json::value& a, const boost::json::value& b) {
  return combine(a, b, -1);
}

int compare_numbers(const boost::json::value& a, const boost::json::value& b) {
  const Number x = number_of(a);
  const Number y = number_of(b);
  if (x.whole && y.whole) return x.integer < y.integer ? -1 : (x.integer > y.integer ? 1 : 0);
  if (!x.whole && !y.whole) return x.fraction < y.fraction ? -1 : (x.fraction > y.fraction ? 1 : 0);
  // Mixed kinds: compare the whole number exactly against the fraction's whole part first, so
  // that large whole numbers are not rounded by a conversion to double.
  const bool a_whole = x.whole;
  const wide i = a_whole ? x.integer : y.integer;
  const double d = a_whole ? y.fraction : x.fraction;
  int whole_vs_fraction;
  if (std::isnan(d)) {
    // Neither order holds for a NaN, so it counts as equal, as it does between two fractions
    // above.
    whole_vs_fraction = 0;
  } else if (d >= 0x1p127) {
    // The whole number came from 64 bits, so the sign of so large a fraction decides; casting it
    // to 128 bits would be undefined.
    whole_vs_fraction = -1;
  } else if (d <= -0x1p127) {
    whole_vs_fraction = 1;
  } else {
    // Rounding down, not toward zero, keeps one rule for both signs: 3 against 3.5 meets floor 3
    // and is smaller, -3 against -3.5 meets floor -4 and is larger.
    const double floor_d = std::floor(d);
    const wide f = static_cast<wide>(floor_d);
    if (i < f)
      whole_vs_fraction = -1;
    else if (i > f)
      whole_vs_fraction = 1;
    else
      whole_vs_fraction = floor_d == d ? 0 : -1;
  }
  return a_whole ? whole_vs_fraction : -whole_vs_fraction;
}

// Returns a reference to one of the arguments, so both must outlive its use.
const boost::json::value& larger_number(const boost::json::value& a, const boost::json::value& b) {
  return compare_numbers(b, a) > 0 ? b : a;
}

boost::json::value reduced_not_below_zero(const boost::json::value& balance,
                                          const boost::json::value& amount) {
  boost::json::value difference = subtract_numbers(balance, amount);
  if (compare_numbers(difference, boost::json::value(0)) < 0) return std::int64_t{0};
  return difference;
}

// 10 - 2.5 gives 7, and 1 - 1.5 gives 0. A difference too large to truncate throws, even a
// negative one.
boost::json::value reduced_truncated_not_below_zero(const boost::json::value& balance,
                                                    const boost::json::value& amount) {
  const boost::json::value difference = subtract_numbers(balance, amount);
  const wide whole =
      difference.is_double() ? truncated(difference.get_double()) : number_of(difference).integer;
  return whole < 0 ? boost::json::value(std::int64_t{0}) : whole_value(whole);
}

std::int64_t scaled_amount(const boost::json::value& multiplier, std::int64_t base) {
  const Number m = number_of(multiplier);
  if (m.whole) {
    // Two 64-bit operands cannot overflow the 128-bit product. A product from 2^63 up may come
    // back as uint64, which the check below refuses.
    const wide product = m.integer * static_cast<wide>(base);
    const boost::json::value v = whole_value(product);
    if (!v.is_int64()) throw RequestFailure("a scaled amount is too large");
    return v.get_int64();
  }
  return static_cast<std::int64_t>(truncated(m.fraction * static_cast<double>(base)));
}

std::int64_t whole_number(const boost::json::value& v, const char* what) {
  if (v.is_int64()) return v.get_int64();
  throw RequestFailure(std::string(what) + " must be a whole number, got " + quoted(v));
}

}  // namespace tarnholm::json
