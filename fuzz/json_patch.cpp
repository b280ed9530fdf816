// JSON Patch application: a document and a patch (the input's two texts, split at its first NUL
// byte) give a result or a JsonPatchError, nothing else.
//   - A patch applied whole ends as its operations applied one at a time end: a failing
//     operation leaves the document as the operations before it left it.
//   - The result can be written and reads back to the same text.
#include <boost/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz_support.hpp"
#include "game_config/json_patch.hpp"
#include "json/json_text.hpp"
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
  return 0;
}
