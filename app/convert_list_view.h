#pragma once

#include <QPoint>
#include <QTreeView>

#include "app/convert_list_model.h"

namespace vantorm {

// A convert list on screen: black with green text, full-row selection, three 100-pixel columns.
// Hovering a row's first or second column shows the full input or output path; the tip goes once
// the mouse has moved more than 5 pixels from where it was shown.
class ConvertListView : public QTreeView {
    Q_OBJECT
public:
    explicit ConvertListView(ConvertListModel& model, QWidget* parent = nullptr);

    ConvertListModel& Model() { return model_; }
    // The rows selected, in list order.
    std::vector<int> SelectedRows() const;
    int FocusedRow() const;

    // The tooltip text for a point of the viewport; empty where there is none.
    QString TipAt(const QPoint& viewportPos) const;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    ConvertListModel& model_;
    QPoint tipPosition_;
};

}  // namespace vantorm
