/*
 * Formats the shell's dispatch error texts; an unknown command named save gives "command save not
 * found".
 */
#include "platform/commands.hpp"

#include <fmt/format.h>

namespace oryn::platform {

std::string command_not_found_error(std::string const& name) { return fmt::format("command {} not found", name); }

std::string invalid_argument_error(std::string const& command, std::string const& key, std::string const& reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}
