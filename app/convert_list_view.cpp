#include "app/convert_list_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>

#include "app/status_colors.h"

namespace vantorm {

ConvertListView::ConvertListView(ConvertListModel& model, QWidget* parent) : QTreeView(parent), model_(model) {
    setModel(&model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAcceptDrops(false);
    viewport()->setMouseTracking(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < 3; ++column) header()->resizeSection(column, 100);

    QPalette colors = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colors.setColor(group, QPalette::Base, Qt::black);
        colors.setColor(group, QPalette::AlternateBase, Qt::black);
        colors.setColor(group, QPalette::Text, kListTextColor);
    }
    // The selection keeps its focused look when another control has the keyboard focus.
    colors.setColor(QPalette::Inactive, QPalette::Highlight, colors.color(QPalette::Active, QPalette::Highlight));
    colors.setColor(QPalette::Inactive, QPalette::HighlightedText,
                    colors.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colors);
}

std::vector<int> ConvertListView::SelectedRows() const {
    std::vector<int> rows;
    if (selectionModel() == nullptr) return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int ConvertListView::FocusedRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

QString ConvertListView::TipAt(const QPoint& viewportPos) const {
    const QModelIndex index = indexAt(viewportPos);
    const ConvertItem* item = index.isValid() ? model_.Item(index.row()) : nullptr;
    if (item == nullptr) return {};
    if (index.column() == 0) return QString::fromStdString(item->inputPath.string());
    if (index.column() == 1) return QString::fromStdString(model_.OutputPathShown(index.row()).string());
    return {};
}

bool ConvertListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = TipAt(help->pos());
        tipPosition_ = help->globalPos();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        const QPoint now = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (std::abs(now.x() - tipPosition_.x()) > 5 || std::abs(now.y() - tipPosition_.y()) > 5) {
            QToolTip::hideText();
            tipPosition_ = now;
        }
    }
    return QTreeView::viewportEvent(event);
}

}  // namespace vantorm
