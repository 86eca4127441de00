#include "app/standin_components.h"

#include <dlfcn.h>

namespace vantorm {

bool StandInComponents::Create(ConvertContext& context, ConvertFrontEnd& frontEnd, PreviewTarget&) {
    converter_.context = &context;
    converter_.frontEnd = &frontEnd;
    void* lame = dlopen("libmp3lame.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (lame == nullptr) return false;
    dlclose(lame);
    return true;
}

bool StandInComponents::UnavailableConverter::ConvertEntry(ConvertItem& item) {
    if (frontEnd != nullptr && context != nullptr && context->general.failurePolicy != FailurePolicy::Continue)
        frontEnd->ShowMessage(item.inputPath.string() + ": converting is not available in this build of Vantorm",
                              "Error", MessageIcon::Error);
    return false;
}

}  // namespace vantorm
