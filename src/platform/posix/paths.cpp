#include "platform/paths.hpp"

namespace tarnholm::platform {

NameRules native_name_rules() { return NameRules::posix; }

}  // namespace tarnholm::platform
