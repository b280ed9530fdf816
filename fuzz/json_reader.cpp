// The JSON reader under each number range, the writers over what it reads, and the one-pass
// configuration reader against the full parse.
//   - A range only ever narrows: what `storable` reads, `finite` reads the same; what `finite`
//     reads, `any` reads the same.
//   - What is read and written (save form and wire form) reads back to the same text.
//   - The one-pass reader gives the full path's wire bytes and kept parts exactly, or gives up;
//     it always gives up on text the full parse refuses.
#include <boost/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz_support.hpp"
#include "game_config/get_game_config.hpp"
#include "json/json_text.hpp"
#include "json/wire_reading.hpp"
#include "json/writers.hpp"

namespace {

using namespace tarnholm;
using fuzzing::finding;
using json::NumberRange;

std::optional<boost::json::value> read(std::string_view text, NumberRange range) {
  try {
    return json::parse_json(text, {}, range);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// Both spellings compared: the save form keeps member order, the wire form sorts; together they
// tell kinds, order and values apart.
std::string exact(const boost::json::value& v) {
  return json::dump_save(v) + "\n" + json::dump_wire(v);
}

void check_narrowing(const std::optional<boost::json::value>& narrow,
                     const std::optional<boost::json::value>& wide, const char* what) {
  if (!narrow) return;
  if (!wide) finding(what, "the narrower range read a text the wider one refused");
  if (exact(*narrow) != exact(*wide)) finding(what, exact(*narrow) + "\n---\n" + exact(*wide));
}

void check_written_reads_back(const boost::json::value& doc) {
  const std::string saved = json::dump_save(doc);
  const auto from_save = read(saved, NumberRange::finite);
  if (!from_save || exact(*from_save) != exact(doc)) finding("save form does not read back", saved);
  const std::string wire = json::dump_wire(doc);
  const auto from_wire = read(wire, NumberRange::finite);
  if (!from_wire || json::dump_wire(*from_wire) != wire)
    finding("wire form does not read back", wire);
}

void check_one_pass(std::string_view text, const std::optional<boost::json::value>& full) {
  const auto reading = json::read_wire(text, game_config::kept_config_parts());
  if (!reading) return;
  if (!full) finding("one-pass reader took a text the full parse refuses");
  std::string wire;
  try {
    wire = json::dump_wire(*full);
  } catch (const json::NonFiniteNumber&) {
    finding("one-pass reader wrote a number the full path cannot write");
  }
  if (std::string_view(*reading->wire) != wire) {
    finding("one-pass wire bytes differ", std::string(*reading->wire) + "\n---\n" + wire);
  }
  const auto kept = json::kept_parts_of(*full, game_config::kept_config_parts());
  if (json::dump_wire(reading->kept) != json::dump_wire(kept) ||
      json::dump_save(reading->kept) != json::dump_save(kept)) {
    finding("one-pass kept parts differ",
            json::dump_save(reading->kept) + "\n---\n" + json::dump_save(kept));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes_of(data, size);
  const auto any = read(text, NumberRange::any);
  const auto finite = read(text, NumberRange::finite);
  const auto storable = read(text, NumberRange::storable);
  check_narrowing(finite, any, "finite against any");
  check_narrowing(storable, finite, "storable against finite");
  if (finite) check_written_reads_back(*finite);
  check_one_pass(text, any);
  return 0;
}
