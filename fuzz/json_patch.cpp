// JSON Patch application: a document and a patch (the input's two texts, split at its first NUL
// byte) give a result or a JsonPatchError, nothing else.
//   - A patch applied whole ends as its operations applied one at a time end: a failing
//     operation leaves the document as the operations before it left it.
//   - The result can be written and reads back to the same text.
//   - The lazy applier the configuration stage uses, given the document as written, gives up
//     exactly where the full one fails, and otherwise answers with the full result's wire form.
#include <boost/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz_support.hpp"
#include "game_config/config_size.hpp"
#include "game_config/json_patch.hpp"
#include "game_config/lazy_document.hpp"
#include "game_config/lazy_patch.hpp"
#include "json/json_text.hpp"
#include "json/wire_reading.hpp"
#include "json/writers.hpp"

namespace {

using namespace tarnholm;
using fuzzing::finding;

// Copy operations can double a document each: a short patch could ask for gigabytes. Mod files
// are the player's own, so this bounds the fuzzing, not the server.
constexpr std::size_t kOperationsMax = 64;
constexpr std::size_t kTextMax = 256 * 1024;

std::optional<boost::json::value> read(std::string_view text) {
  try {
    return json::parse_json(text, {}, json::NumberRange::finite);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// Applies `patch`; true when it applied, false on a JsonPatchError. Any other exception escapes,
// and libFuzzer reports it.
bool apply(boost::json::value& doc, const boost::json::value& patch) {
  try {
    game_config::apply_json_patch(doc, patch);
    return true;
  } catch (const game_config::JsonPatchError&) {
    return false;
  }
}

std::string written(const boost::json::value& doc) {
  const std::string text = json::dump_save(doc);
  const auto again = read(text);
  if (!again || json::dump_save(*again) != text)
    finding("a patched document does not read back", text);
  return text;
}

// The lazy applier on the document's own text, opened from the places the one-pass reader
// recorded, as at start-up. Documents the reader refuses never reach it.
void compare_lazy(std::string_view doc_text, const boost::json::value& patch,
                  const std::optional<boost::json::value>& full) {
  const auto reading = json::read_wire(doc_text, json::KeptParts{});
  if (!reading) return;
  std::string_view wire = *reading->wire;
  wire.remove_suffix(1);
  const json::KeptParts no_parts;
  const game_config::RecordedLayout layout{doc_text.data(), reading->wire->data(),
                                           reading->root_members};
  game_config::LazyNode root = game_config::original_root(doc_text, wire, no_parts, &layout);
  game_config::TextPool pool;
  game_config::ConfigSize size(wire.size());
  try {
    game_config::apply_lazy_patch(root, patch, pool, size);
  } catch (const game_config::NeedsFullDocument&) {
    if (full) finding("the lazy applier gave up on a patch the full one applies");
    return;
  } catch (const game_config::JsonPatchError&) {
    return;  // past the size bound, which the full applier was not given
  }
  if (!full) finding("the lazy applier applied a patch the full one refuses");
  std::string lazy_wire(game_config::node_wire_size(root), '\0');
  if (game_config::write_node_wire(root, lazy_wire.data()) != lazy_wire.data() + lazy_wire.size())
    finding("the lazy applier's answer is not the length it announced");
  std::string full_wire = json::dump_wire(*full);
  full_wire.pop_back();
  if (lazy_wire != full_wire) finding("the lazy applier answers otherwise", lazy_wire);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [doc_text, patch_text] = fuzzing::split_at_nul(fuzzing::bytes_of(data, size));
  const auto doc = read(doc_text);
  const auto patch = read(patch_text);
  if (!doc || !patch) return 0;
  if (patch->is_array() && patch->get_array().size() > kOperationsMax) return 0;

  if (!patch->is_array()) {
    boost::json::value whole = *doc;
    if (apply(whole, *patch)) finding("a patch that is not an array applied");
    return 0;
  }
  // One at a time first, so that a patch whose result outgrows the bound is dropped before the
  // whole of it is applied.
  boost::json::value stepwise = *doc;
  bool every_step = true;
  for (const auto& operation : patch->get_array()) {
    if (!apply(stepwise, boost::json::array{operation})) {
      every_step = false;
      break;
    }
    if (json::dump_save(stepwise).size() > kTextMax) return 0;
  }
  boost::json::value whole = *doc;
  if (apply(whole, *patch) != every_step)
    finding("whole and stepwise application disagree on failing");
  const std::string whole_text = written(whole);
  if (whole_text != written(stepwise)) finding("whole and stepwise application differ", whole_text);
  compare_lazy(doc_text, *patch, every_step ? std::optional(whole) : std::nullopt);
  return 0;
}
