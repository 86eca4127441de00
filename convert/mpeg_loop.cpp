// The MPEG conversion loop: pictures and sound through the MPEG encode job.
#include "convert/entry_conversion.h"

namespace vantorm {

bool EntryConversion::RunMpegLoop(ConvertItem& /*item*/) {
    Report("init mpeg component error");
    CloseEntry();
    return false;
}

}  // namespace vantorm
