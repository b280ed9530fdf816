// JSON Patch over the configuration's lazy form (lazy_document.hpp): the same operations as
// apply_json_patch, walking into only the values a path names. It handles every patch that
// succeeds; for one that would fail it gives up, and the caller takes the full document, whose
// applier names the problem. Start-up thread only.
#pragma once
#include <boost/json.hpp>

#include "game_config/config_size.hpp"
#include "game_config/lazy_document.hpp"

namespace tarnholm::game_config {

// Thrown when the lazy form cannot go on: the full document decides (and says why).
struct NeedsFullDocument {};

// Applies `patch` to `root`, counting every edit in `size`. Throws NeedsFullDocument for a patch
// that fails, and JsonPatchError (the operation named as apply_json_patch names it) for one that
// takes the configuration past its limit, which the full document would refuse the same way.
void apply_lazy_patch(LazyNode& root, const boost::json::value& patch, TextPool& pool,
                      ConfigSize& size);

}  // namespace tarnholm::game_config
