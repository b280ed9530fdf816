// Arithmetic on the JSON numbers of a save, with the kinds the client and older saves expect:
// whole with whole stays whole, anything with a fraction becomes a fraction. Pure functions;
// any thread may call. Non-numbers (texts, flags, null) are refused with RequestFailure.
#pragma once
#include <boost/json.hpp>
#include <cstdint>

namespace tarnholm::json {

// a + b and a - b.
boost::json::value add_numbers(const boost::json::value& a, const boost::json::value& b);
boost::json::value subtract_numbers(const boost::json::value& a, const boost::json::value& b);

// Negative, zero or positive as a < b, a == b, a > b, by numeric value.
int compare_numbers(const boost::json::value& a, const boost::json::value& b);

// The larger of a and b; on a tie the first, as the game's own rules pick it.
const boost::json::value& larger_number(const boost::json::value& a, const boost::json::value& b);

// The balance reduced by `amount`, not below 0: the difference keeps its kind, and a negative
// difference gives the whole number 0.
boost::json::value reduced_not_below_zero(const boost::json::value& balance,
                                          const boost::json::value& amount);
// The same with the difference truncated toward zero first: the result is always whole.
boost::json::value reduced_truncated_not_below_zero(const boost::json::value& balance,
                                                    const boost::json::value& amount);

// `base` scaled by `multiplier`, truncated toward zero: exact for a whole multiplier, in double
// precision for a fraction.
std::int64_t scaled_amount(const boost::json::value& multiplier, std::int64_t base);

// The number as a whole number when it is one already (int64 kind); anything else throws.
std::int64_t whole_number(const boost::json::value& v, const char* what);

}  // namespace tarnholm::json
