#pragma once

#include <map>

#include "app/command_ids.h"
#include "convert/records.h"

namespace vantorm {

// What the command-state update looks at.
struct CommandInputs {
    bool converting = false;
    bool previewTab = false;  // the current tab is the preview pane, not a list
    int rowCount = 0;
    bool hasFocusedRow = false;
    int selectedCount = 0;
    ItemStatus singleSelectedStatus = ItemStatus::Idle;  // when exactly one row is selected
};

// Which commands are enabled; commands not named here are always enabled.
std::map<CommandId, bool> CommandStates(const CommandInputs& in);

}  // namespace vantorm
