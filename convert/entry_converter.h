#pragma once

#include "convert/records.h"

namespace vantorm {

// Converts one entry: prepares it and runs its conversion loop. False when the entry failed; an
// entry stopped by the user counts as not failed.
class EntryConverter {
public:
    virtual ~EntryConverter() = default;
    virtual bool ConvertEntry(ConvertItem& item) = 0;
};

}  // namespace vantorm
