#include "app/command_states.h"

namespace vantorm {

std::map<CommandId, bool> CommandStates(const CommandInputs& in) {
    std::map<CommandId, bool> states;
    states[CommandId::Stop] = in.converting;
    if (in.previewTab) {
        for (CommandId id : {CommandId::AddFiles, CommandId::SelectAll, CommandId::MoveUp, CommandId::MoveDown,
                             CommandId::Delete, CommandId::Convert, CommandId::ConvertAll,
                             CommandId::ChangeOutputPath, CommandId::ConvertSettings})
            states[id] = false;
        return states;
    }
    states[CommandId::AddFiles] = true;
    states[CommandId::SelectAll] = states[CommandId::ConvertAll] = in.rowCount > 0;
    states[CommandId::MoveUp] = states[CommandId::MoveDown] = states[CommandId::ChangeOutputPath] = in.hasFocusedRow;
    states[CommandId::Delete] = states[CommandId::Convert] = in.selectedCount > 0;
    // Convert Settings edits one entry; a row being converted can be neither edited, deleted nor queued.
    states[CommandId::ConvertSettings] = false;
    if (in.selectedCount == 1) {
        const bool converting = in.singleSelectedStatus == ItemStatus::Converting;
        states[CommandId::ConvertSettings] = !converting;
        if (converting) states[CommandId::Delete] = states[CommandId::Convert] = false;
    }
    return states;
}

}  // namespace vantorm
