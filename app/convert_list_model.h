#pragma once

#include <QAbstractTableModel>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "convert/convert_list.h"
#include "convert/convert_queue.h"

namespace vantorm {

// Shows one convert list in three columns: "Input File", "Output File", "Status". The status
// column and the row's colour follow the status as of the row's last refresh.
class ConvertListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ConvertListModel(ConvertList& list, ConvertQueue& queue, QObject* parent = nullptr);

    ConvertList& List() { return list_; }
    ConvertItem* Item(int row) const;
    ItemStatus ShownStatus(int row) const;
    // The output path the row shows: a pending one, else the entry's.
    std::filesystem::path OutputPathShown(int row) const;

    ConvertItem& Append(std::unique_ptr<ConvertItem> item);
    // Trades places with the row above or below; false at the ends.
    bool MoveUp(int row);
    bool MoveDown(int row);
    // Brings the rows in line with the list (rows removed or added by the conversion control) and
    // refreshes every row's status.
    void Sync();

    // An output path chosen while the entry converts; the row shows it, the entry takes it when its
    // conversion has ended.
    void SetPendingOutput(const ConvertItem* item, const std::filesystem::path& path);
    void ApplyPendingOutputs();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        ConvertItem* item;
        ItemStatus status;
        bool gone = false;  // the entry has been freed; the row is about to be removed
    };
    bool Swap(int row, int other);

    ConvertList& list_;
    ConvertQueue& queue_;
    std::vector<Row> rows_;
    std::map<const ConvertItem*, std::filesystem::path> pendingOutputs_;
};

}  // namespace vantorm
