#include "app/link_label.h"

#include <QMouseEvent>

namespace vantorm {

LinkLabel::LinkLabel(const QString& text, QString address, std::function<void(const QString&)> open,
                     QWidget* parent)
    : QLabel(text, parent), address_(std::move(address)), open_(std::move(open)) {
    SetHovered(false);
}

void LinkLabel::SetHovered(bool hovered) {
    hovered_ = hovered;
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText,
                    hovered ? QColor(Qt::blue) : parentWidget() != nullptr
                                                     ? parentWidget()->palette().color(QPalette::WindowText)
                                                     : QPalette().color(QPalette::WindowText));
    setPalette(colors);
    if (hovered)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void LinkLabel::enterEvent(QEnterEvent* event) {
    SetHovered(true);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
    SetHovered(false);
    QLabel::leaveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && hovered_ && open_) open_(address_);
    QLabel::mouseReleaseEvent(event);
}

}  // namespace vantorm
