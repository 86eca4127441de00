#include "app/status_colors.h"

namespace vantorm {

QColor StatusColor(ItemStatus status) {
    switch (status) {
    case ItemStatus::Idle:
    case ItemStatus::Queueing: return kListTextColor;
    case ItemStatus::Converting: return QColor(0, 153, 255);
    case ItemStatus::Completed: return QColor(255, 255, 0);
    case ItemStatus::Canceled: return QColor(255, 204, 102);
    case ItemStatus::Error: return QColor(255, 51, 0);
    }
    return kListTextColor;
}

}  // namespace vantorm
