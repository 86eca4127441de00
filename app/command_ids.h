#pragma once

namespace vantorm {

// The commands of the menus, the toolbar, the keys and the context menu.
enum class CommandId : int {
    AddFiles = 57601,
    Exit = 57665,
    Delete = 32772,
    SelectAll = 57642,
    MoveUp = 32773,
    MoveDown = 32774,
    ChangeOutputPath = 32786,
    Convert = 32778,
    ConvertAll = 32780,
    Stop = 32779,
    Settings = 32777,
    ToggleToolbar = 59392,
    ToggleStatusBar = 59393,
    HelpContents = 32788,
    WebPage = 32789,
    About = 57664,
    ConvertSettings = 32787,
    CancelConvert = 32784,
};

}  // namespace vantorm
