// Names that come from outside (village ids, quest ids, client file names) and become file
// names: one check for all of them. Pure; any thread may call.
#pragma once
#include <string_view>

namespace tarnholm {

// True for a name that stays one entry inside its folder: not empty, not "." or "..", and
// without "/", "\" or NUL.
bool is_plain_file_name(std::string_view name);

}  // namespace tarnholm
