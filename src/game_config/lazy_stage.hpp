// The configuration stage for a configuration that patches or mods change, without building the
// whole document: the one-pass reading of the file, the steps applied to its lazy form, the
// duplicate items removed, then the answer and the kept parts written from it. Whatever it
// cannot finish exactly as the full document would (any failing patch, a configuration without
// an items array, an item without an id) it leaves to the full document, having printed nothing.
// Start-up thread only.
#pragma once
#include <boost/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "game_config/patch_steps.hpp"
#include "json/shared_bytes.hpp"
#include "json/wire_reading.hpp"
#include "platform/files.hpp"

namespace tarnholm::game_config {

struct PatchedConfig {
  boost::json::value kept;  // kept_parts_of the patched document
  json::SharedBytes answer;
};

// `text`: the configuration file, let go of once the kept parts are made (before the answer
// is, so that the two never take memory together); `reading`: read_wire of it with `parts`,
// whose kept parts are taken over (moved out) when the stage finishes, and whose wire form goes
// while the answer is written (its pages let go behind the writer when no one else holds it).
// Prints the stage's lines (from `stage_line` on) only when it finishes, or when a patch takes the
// configuration past its size limit, which it reports by throwing StartupFailure as the full
// document would. nullopt: the full document must do the stage, `reading` untouched.
std::optional<PatchedConfig> patch_lazily(platform::FileText& text, json::WireReading& reading,
                                          const json::KeptParts& parts,
                                          const std::vector<PatchStep>& steps,
                                          std::string_view stage_line);

}  // namespace tarnholm::game_config
