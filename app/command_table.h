#pragma once

#include <span>

#include "app/command_ids.h"

namespace vantorm {

// How a command is shown: its menu text (with the key after a tab), its key, the status-bar prompt
// and the tooltip.
struct CommandText {
    CommandId id;
    const char* menuText;
    const char* shortcut;  // empty when the command has no key
    const char* prompt;    // empty when the command has no prompt
    const char* tooltip;
};

std::span<const CommandText> CommandTexts();
const CommandText& TextOf(CommandId id);

}  // namespace vantorm
