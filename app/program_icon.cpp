#include "app/program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vantorm {
namespace {

// The film frame with a forward arrow of vantorm.svg.
QPixmap DrawProgramIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x28, 0x30));
    p.drawRoundedRect(QRectF(4, 8, 56, 48), 6, 6);
    p.setBrush(QColor(0xe8, 0xe8, 0xe8));
    for (int i = 0; i < 6; ++i) {
        p.drawRect(QRectF(9 + i * 8.6, 11, 4, 4));
        p.drawRect(QRectF(9 + i * 8.6, 49, 4, 4));
    }
    p.setBrush(QColor(0x00, 0xc8, 0x3c));
    QPainterPath arrow;
    arrow.moveTo(18, 24);
    arrow.lineTo(34, 24);
    arrow.lineTo(34, 18);
    arrow.lineTo(48, 32);
    arrow.lineTo(34, 46);
    arrow.lineTo(34, 40);
    arrow.lineTo(18, 40);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return pixmap;
}

QPixmap DrawToolbarIcon(CommandId id, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    p.setPen(Qt::NoPen);
    auto polygon = [&](QColor color, std::initializer_list<QPointF> points) {
        p.setBrush(color);
        p.drawPolygon(QPolygonF(QList<QPointF>(points)));
    };
    switch (id) {
    case CommandId::AddFiles:
        p.setBrush(QColor(0xe0, 0xb0, 0x40));
        p.drawRect(QRectF(1, 4, 11, 9));
        polygon(QColor(0x20, 0xa0, 0x20), {{10, 6}, {12, 6}, {12, 9}, {15, 9}, {15, 11}, {12, 11}, {12, 14},
                                          {10, 14}, {10, 11}, {7, 11}, {7, 9}, {10, 9}});
        break;
    case CommandId::Delete:
        p.setPen(QPen(QColor(0xd0, 0x20, 0x20), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case CommandId::MoveUp: polygon(QColor(0x30, 0x60, 0xc0), {{8, 2}, {14, 10}, {10, 10}, {10, 14}, {6, 14}, {6, 10}, {2, 10}}); break;
    case CommandId::MoveDown: polygon(QColor(0x30, 0x60, 0xc0), {{8, 14}, {14, 6}, {10, 6}, {10, 2}, {6, 2}, {6, 6}, {2, 6}}); break;
    case CommandId::Convert: polygon(QColor(0x20, 0xa0, 0x20), {{4, 2}, {14, 8}, {4, 14}}); break;
    case CommandId::Stop:
        p.setBrush(QColor(0xd0, 0x20, 0x20));
        p.drawRect(QRectF(3, 3, 10, 10));
        break;
    default: break;
    }
    return pixmap;
}

const char* ThemeName(CommandId id) {
    switch (id) {
    case CommandId::AddFiles: return "list-add";
    case CommandId::Delete: return "edit-delete";
    case CommandId::MoveUp: return "go-up";
    case CommandId::MoveDown: return "go-down";
    case CommandId::Convert: return "media-playback-start";
    case CommandId::Stop: return "media-playback-stop";
    default: return "";
    }
}

}  // namespace

QIcon ProgramIcon() {
    QIcon drawn;
    for (int size : {16, 24, 32, 48, 64, 128}) drawn.addPixmap(DrawProgramIcon(size));
    return QIcon::fromTheme("vantorm", drawn);
}

QIcon ToolbarIcon(CommandId id) {
    QIcon drawn;
    for (int size : {16, 24, 32}) drawn.addPixmap(DrawToolbarIcon(id, size));
    return QIcon::fromTheme(ThemeName(id), drawn);
}

}  // namespace vantorm
