#include "convert/convert_list.h"

#include <utility>

namespace vantorm {

int ConvertList::RowOf(const ConvertItem* item) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].get() == item) return static_cast<int>(i);
    return -1;
}

ConvertItem& ConvertList::Append(std::unique_ptr<ConvertItem> item) {
    rows_.push_back(std::move(item));
    return *rows_.back();
}

void ConvertList::Remove(int row) { rows_.erase(rows_.begin() + row); }

bool ConvertList::MoveUp(int row) {
    if (row <= 0 || row >= Count()) return false;
    std::swap(rows_[static_cast<std::size_t>(row)], rows_[static_cast<std::size_t>(row - 1)]);
    return true;
}

bool ConvertList::MoveDown(int row) {
    if (row < 0 || row + 1 >= Count()) return false;
    std::swap(rows_[static_cast<std::size_t>(row)], rows_[static_cast<std::size_t>(row + 1)]);
    return true;
}

std::string ConvertList::InputColumn(int row) const { return Item(row).inputPath.filename().string(); }

std::string ConvertList::OutputColumn(int row) const { return Item(row).outputPath.filename().string(); }

std::string ConvertList::StatusColumn(int row) const { return std::string(StatusText(Item(row).status)); }

}  // namespace vantorm
