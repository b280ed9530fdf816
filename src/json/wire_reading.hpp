// Reading a large JSON text (the configuration) straight into the wire form of its answer, and
// into a document of only the parts a caller reads, without ever building the whole document.
// Pure functions; any thread may call, and calls share nothing.
#pragma once
#include <boost/json.hpp>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/shared_bytes.hpp"

namespace tarnholm::json {

// A member of the root object that is an array whose object elements keep only `members`
// (elements that are not objects are kept whole).
struct KeptArray {
  std::string_view name;
  std::span<const std::string_view> members;
};

// What of a root object becomes a document: members kept whole, and arrays kept in part.
struct KeptParts {
  std::span<const std::string_view> whole;
  std::span<const KeptArray> arrays;
};

// Where a value stands: byte offsets of its spelling in the text read, and of its wire form in
// the answer.
struct ValueSpan {
  std::size_t text_begin = 0;
  std::size_t text_end = 0;
  std::size_t wire_begin = 0;
  std::size_t wire_end = 0;
};

// A member of the root object as the reader met it: its key, its value, and when the value is
// an array, each of its elements. Whoever changes a part of the configuration starts from these
// instead of scanning the text again.
struct RootMemberSpans {
  std::string key;
  ValueSpan value;
  std::vector<ValueSpan> elements;  // arrays only
};

struct WireReading {
  SharedBytes wire;         // dump_wire(parse_json(text)), byte for byte
  boost::json::value kept;  // kept_parts_of(parse_json(text), parts)
  std::vector<RootMemberSpans>
      root_members;  // in the order written; none unless the root is an object
};

// nullopt whenever the text holds anything this reader does not read exactly as parse_json (with
// NumberRange::any) and write exactly as dump_wire: invalid JSON of any kind, a key repeated in
// an object, a number at the edge of its kind. The caller then takes the full path, which also
// names the problem. `storage` holds the kept document. `passed`, when given, is called with a
// text offset after each element of an array at the root (the root itself, or a member of a
// root object) and after each member of a root object: the reader reads no byte before that
// offset again, so a caller may let those pages go. Offsets only grow.
std::optional<WireReading> read_wire(std::string_view text, const KeptParts& parts,
                                     boost::json::storage_ptr storage = {},
                                     const std::function<void(std::size_t)>& passed = {});

// The kept parts of a whole document: an object of the root's kept members in their order (null
// when `doc` is no object).
boost::json::value kept_parts_of(const boost::json::value& doc, const KeptParts& parts);

}  // namespace tarnholm::json
