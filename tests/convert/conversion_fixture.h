#pragma once

#include "convert/entry_conversion.h"
#include "convert/output_path.h"
#include "tests/convert/fake_front_end.h"

namespace vantorm::test {

// The real entry converter over a context and a recording front-end.
struct Conversion {
    ConvertContext context;
    FakeFrontEnd frontEnd{context};
    EntryConversion converter{context, frontEnd, nullptr};

    ConvertItem& Add(OutputType type, const std::filesystem::path& input) {
        return context.List(type).Append(MakeEntry(context.defaults, input, type, context.general));
    }
};

}  // namespace vantorm::test
