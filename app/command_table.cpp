#include "app/command_table.h"

#include <array>
#include <stdexcept>

namespace vantorm {
namespace {

constexpr std::array<CommandText, 18> kCommands{{
    {CommandId::AddFiles, "&Add Files...\tCtrl+O", "Ctrl+O", "Add file(s) to Convert list", "Open"},
    {CommandId::Exit, "E&xit", "", "Quit the application; prompts to save documents", "Exit"},
    {CommandId::Delete, "&Delete\tDel", "Del", "Delete selected files from list", "Delete"},
    {CommandId::SelectAll, "Select &All\tCtrl+A", "Ctrl+A", "Select all items in the list", "Select All"},
    {CommandId::MoveUp, "Move &Up\tCtrl+Up", "Ctrl+Up", "Move selected item up", "Move up"},
    {CommandId::MoveDown, "Move Do&wn\tCtrl+Down", "Ctrl+Down", "Move selected item down", "Move down"},
    {CommandId::ChangeOutputPath, "Change Output &Path", "", "Change output folder and name of the selected item",
     "Change Item"},
    {CommandId::Convert, "&Convert\tCtrl+S", "Ctrl+S", "Convert selected file(s)", "Convert"},
    {CommandId::ConvertAll, "Convert &All\tCtrl+D", "Ctrl+D", "Convert all file(s) in current list", "Convert All"},
    {CommandId::Stop, "&Stop\tEsc", "Esc", "Cancel current convert session", "Stop"},
    {CommandId::Settings, "&Settings...", "", "Change output settings", "Settings"},
    {CommandId::ToggleToolbar, "&Toolbar", "", "Show or hide the toolbar", "Toggle ToolBar"},
    {CommandId::ToggleStatusBar, "&Status Bar", "", "Show or hide the status bar", "Toggle StatusBar"},
    {CommandId::HelpContents, "&Contents\tF1", "F1", "", ""},
    {CommandId::WebPage, "&Web Page", "", "", ""},
    {CommandId::About, "&About...", "", "Display program information, version number and copyright", "About"},
    {CommandId::ConvertSettings, "Convert &Settings...", "", "", ""},
    {CommandId::CancelConvert, "&Cancel Convert", "", "", ""},
}};

}  // namespace

std::span<const CommandText> CommandTexts() { return kCommands; }

const CommandText& TextOf(CommandId id) {
    for (const CommandText& command : kCommands)
        if (command.id == id) return command;
    throw std::logic_error("unknown command");
}

}  // namespace vantorm
