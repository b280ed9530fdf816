// The two JSON writers of the system. Both are pure functions; any thread may call.
#pragma once
#include <boost/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnholm::json {

// Thrown by both writers for an infinite or NaN fraction, which JSON cannot spell.
struct NonFiniteNumber : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown by the save writer for a document its readers would refuse: nested deeper than
// max_nesting_depth, or a text longer than max_save_file_bytes (json/limits.hpp).
struct BeyondReadLimits : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Save file format: 4-space indentation, members in document order, ASCII only (lowercase \u
// escapes, surrogate pairs, DEL escaped), fractions in shortest round-trip form with Python's
// exponent rules, `line_end` between lines and none after the last. Throws NonFiniteNumber and
// BeyondReadLimits.
std::string dump_save(const boost::json::value& doc, std::string_view line_end = "\n");
// The same text, written from the start of `buffer`, which grows as needed and is not cut back:
// the text is the view returned, and bytes after it are left over. A caller that keeps the
// buffer between saves reuses its memory without clearing it.
std::string_view dump_save_into(const boost::json::value& doc, std::string& buffer,
                                std::string_view line_end = "\n");

// Wire format of JSON answers: no blanks, members sorted by key at every depth, ASCII only,
// followed by one line feed.
// The object and array overloads exist so that a record's own parts are written where they
// stand: passing them as a value would deep-copy them first.
std::string dump_wire(const boost::json::value& doc);
std::string dump_wire(const boost::json::object& doc);
std::string dump_wire(const boost::json::array& doc);
void dump_wire_to(const boost::json::value& doc, std::string& out);  // appends, without the "\n"
void dump_wire_to(const boost::json::object& doc, std::string& out);
void dump_wire_to(const boost::json::array& doc, std::string& out);

// The wire format's spelling with members in document order, without the line feed: for JSON
// that is not an answer (data inside a page), whose members keep their own order.
void dump_compact_to(const boost::json::value& doc, std::string& out);

// The scalar spellings both writers share, for code that writes these formats without a
// document: a text with the ASCII-only escapes (quotes included), and a fraction in shortest
// round-trip form (throws NonFiniteNumber for infinity and NaN).
void append_json_text(std::string& out, std::string_view text);
void append_json_fraction(std::string& out, double d);

// A fraction as Python's repr writes it: "0.1", "100.0", "1e-05", "1e+16", "inf", "nan".
std::string float_repr(double d);

}  // namespace tarnholm::json
