#pragma once

#include <QColor>

#include "convert/records.h"

namespace vantorm {

// The lists' text colour, and the text colour of a row by the status of its entry.
inline const QColor kListTextColor{0, 255, 0};
QColor StatusColor(ItemStatus status);

}  // namespace vantorm
