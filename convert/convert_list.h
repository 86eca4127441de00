#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/records.h"

namespace vantorm {

// One convert list: rows in order, each owning its entry. Knows no toolkit; the windows show it.
class ConvertList {
public:
    explicit ConvertList(OutputType type) : type_(type) {}

    OutputType Type() const { return type_; }
    int Count() const { return static_cast<int>(rows_.size()); }
    ConvertItem& Item(int row) { return *rows_.at(static_cast<std::size_t>(row)); }
    const ConvertItem& Item(int row) const { return *rows_.at(static_cast<std::size_t>(row)); }
    // The row of an entry, or -1.
    int RowOf(const ConvertItem* item) const;

    // Appends a row at the end and returns its entry.
    ConvertItem& Append(std::unique_ptr<ConvertItem> item);
    // Removes a row and frees its entry.
    void Remove(int row);
    // Swaps a row with its neighbour; false at the ends.
    bool MoveUp(int row);
    bool MoveDown(int row);

    // The three columns: input file name, output file name, status text.
    std::string InputColumn(int row) const;
    std::string OutputColumn(int row) const;
    std::string StatusColumn(int row) const;

private:
    OutputType type_;
    std::vector<std::unique_ptr<ConvertItem>> rows_;
};

}  // namespace vantorm
