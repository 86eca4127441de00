#pragma once

#include <QIcon>

#include "app/command_ids.h"

namespace vantorm {

// The program's icon: "vantorm" from the desktop's icon theme, else a drawn copy of vantorm.svg.
QIcon ProgramIcon();

// A toolbar icon: the desktop theme's icon for the command, else a drawn one.
QIcon ToolbarIcon(CommandId id);

}  // namespace vantorm
