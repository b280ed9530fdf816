/*
 * Supplies the system's files, with empty braces leaving the timeouts at defaults.
 */
#include "program_parts.hpp"

namespace tarnholm {

ProgramParts program_parts() { return {platform::system_files(), {}}; }

}  // namespace tarnholm
