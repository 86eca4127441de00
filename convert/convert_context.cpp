#include "convert/convert_context.h"

namespace vantorm {

ConvertContext::ConvertContext()
    : lists{ConvertList(OutputType::AVI), ConvertList(OutputType::MPEG1), ConvertList(OutputType::VCD),
            ConvertList(OutputType::MPEG2), ConvertList(OutputType::DVD), ConvertList(OutputType::SVCD)} {}

}  // namespace vantorm
