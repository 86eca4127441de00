#include "app/convert_list_model.h"

#include <algorithm>

#include "app/status_colors.h"

namespace vantorm {

ConvertListModel::ConvertListModel(ConvertList& list, ConvertQueue& queue, QObject* parent)
    : QAbstractTableModel(parent), list_(list), queue_(queue) {
    for (int i = 0; i < list_.Count(); ++i) rows_.push_back({&list_.Item(i), list_.Item(i).status});
}

ConvertItem* ConvertListModel::Item(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    const Row& shown = rows_[static_cast<std::size_t>(row)];
    return shown.gone ? nullptr : shown.item;
}

ItemStatus ConvertListModel::ShownStatus(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)].status
                                                              : ItemStatus::Idle;
}

std::filesystem::path ConvertListModel::OutputPathShown(int row) const {
    const ConvertItem* item = Item(row);
    if (item == nullptr) return {};
    const auto pending = pendingOutputs_.find(item);
    return pending != pendingOutputs_.end() ? pending->second : item->outputPath;
}

ConvertItem& ConvertListModel::Append(std::unique_ptr<ConvertItem> item) {
    const int row = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), row, row);
    ConvertItem& added = list_.Append(std::move(item));
    rows_.push_back({&added, added.status});
    endInsertRows();
    return added;
}

bool ConvertListModel::Swap(int row, int other) {
    // beginMoveRows takes the destination before which the moved row lands.
    const int destination = other > row ? other + 1 : other;
    if (!beginMoveRows(QModelIndex(), row, row, QModelIndex(), destination)) return false;
    std::swap(rows_[static_cast<std::size_t>(row)], rows_[static_cast<std::size_t>(other)]);
    endMoveRows();
    return true;
}

bool ConvertListModel::MoveUp(int row) {
    if (!list_.MoveUp(row)) return false;
    return Swap(row, row - 1);
}

bool ConvertListModel::MoveDown(int row) {
    if (!list_.MoveDown(row)) return false;
    return Swap(row, row + 1);
}

void ConvertListModel::Sync() {
    // Entries removed from the list are freed already: their rows are marked first (comparing
    // addresses only), so that nothing the views ask while rows go reads a freed entry.
    for (Row& row : rows_) row.gone = list_.RowOf(row.item) < 0;
    for (int row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
        if (!rows_[static_cast<std::size_t>(row)].gone) continue;
        const ConvertItem* item = rows_[static_cast<std::size_t>(row)].item;
        beginRemoveRows(QModelIndex(), row, row);
        rows_.erase(rows_.begin() + row);
        pendingOutputs_.erase(item);
        endRemoveRows();
    }
    const int shown = static_cast<int>(rows_.size());
    if (list_.Count() > shown) {
        beginInsertRows(QModelIndex(), shown, list_.Count() - 1);
        for (int i = shown; i < list_.Count(); ++i) rows_.push_back({&list_.Item(i), list_.Item(i).status});
        endInsertRows();
    }
    for (Row& row : rows_) row.status = row.item->status;
    ApplyPendingOutputs();
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 2));
}

void ConvertListModel::SetPendingOutput(const ConvertItem* item, const std::filesystem::path& path) {
    pendingOutputs_[item] = path;
    const int row = list_.RowOf(item);
    if (row >= 0) emit dataChanged(index(row, 1), index(row, 1));
}

void ConvertListModel::ApplyPendingOutputs() {
    for (auto it = pendingOutputs_.begin(); it != pendingOutputs_.end();) {
        const int row = list_.RowOf(it->first);
        if (row >= 0 && rows_[static_cast<std::size_t>(row)].status != ItemStatus::Converting &&
            queue_.EditUnlessConverting(&list_.Item(row), [&](ConvertItem& entry) { entry.outputPath = it->second; })) {
            it = pendingOutputs_.erase(it);
        } else {
            ++it;
        }
    }
}

int ConvertListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ConvertListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ConvertListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (row.gone) return {};
    if (role == Qt::ForegroundRole) return StatusColor(row.status);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case 0: return QString::fromStdString(row.item->inputPath.filename().string());
    case 1: return QString::fromStdString(OutputPathShown(index.row()).filename().string());
    case 2: return QString::fromUtf8(StatusText(row.status).data(), static_cast<int>(StatusText(row.status).size()));
    }
    return {};
}

QVariant ConvertListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case 0: return QStringLiteral("Input File");
    case 1: return QStringLiteral("Output File");
    case 2: return QStringLiteral("Status");
    }
    return {};
}

}  // namespace vantorm
