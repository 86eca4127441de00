#include "convert/policies.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vantorm {

void ApplyFailurePolicy(ConvertContext& context, ConvertFrontEnd& frontEnd) {
    switch (context.general.failurePolicy) {
    case FailurePolicy::StopRemaining:
        context.stopAll = 1;
        context.general.shutdownAfterDone = 0;
        return;
    case FailurePolicy::Continue:
        return;
    case FailurePolicy::Prompt:
        if (context.queue.HeadSuccessor() == nullptr) {
            context.general.shutdownAfterDone = 0;
            return;
        }
        if (frontEnd.AskAfterFailure() == 0) {
            context.stopAll = 1;
            context.general.shutdownAfterDone = 0;
        }
        return;
    }
}

void StopConversion(ConvertContext& context, ConvertFrontEnd& frontEnd) {
    ConvertItem* const head = context.queue.Head();
    if (head == nullptr) return;
    if (context.queue.HeadSuccessor() == nullptr) {
        context.stopCurrent = 1;
        context.stopAll = 1;
        return;
    }
    const std::optional<int> choice = frontEnd.AskStop();
    if (!choice) return;
    const bool sameEntry = context.queue.Head() == head;
    switch (*choice) {
    case 1:
        context.stopAll = 1;
        context.stopCurrent = 1;
        return;
    case 2:
        if (sameEntry) context.stopCurrent = 1;
        return;
    default:
        if (sameEntry) {
            context.discardPartial = 1;
            context.stopCurrent = 1;
        }
        return;
    }
}

void CancelConvert(ConvertContext& context, ConvertFrontEnd& frontEnd, ConvertItem& item) {
    if (item.status == ItemStatus::Converting) {
        StopConversion(context, frontEnd);
        return;
    }
    if (context.queue.CancelQueued(&item)) frontEnd.UpdateRow(item);
}

void DeleteRows(ConvertContext& context, ConvertFrontEnd& frontEnd, OutputType type, std::vector<int> rows) {
    ConvertList& list = context.List(type);
    std::sort(rows.begin(), rows.end());
    int removed = 0;
    for (const int original : rows) {
        const int row = original - removed;
        if (row < 0 || row >= list.Count()) continue;
        if (!context.queue.ReleaseForDelete(&list.Item(row))) {
            frontEnd.ShowMessage("Converting,Stop convert first", "", MessageIcon::Warning);
            return;
        }
        list.Remove(row);
        ++removed;
    }
}

void QueueRows(ConvertContext& context, ConvertFrontEnd& frontEnd, OutputType type, const std::vector<int>& rows) {
    ConvertList& list = context.List(type);
    for (const int row : rows) {
        if (row < 0 || row >= list.Count()) continue;
        ConvertItem& item = list.Item(row);
        if (context.queue.Enqueue(&item)) frontEnd.UpdateRow(item);
    }
}

bool QuitCheck(ConvertContext& context, ConvertFrontEnd& frontEnd) {
    if (context.converting == 0) return true;
    if (!frontEnd.AskYesNo("Converting,Quit anyway?", "Warning")) return false;
    context.stopCurrent = 1;
    context.stopAll = 1;
    while (context.converting != 0) {
        frontEnd.PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

void UpdateEntryRow(ConvertContext& context, ConvertItem& item) {
    if (context.general.deleteItemAfterDone == 0 || item.status != ItemStatus::Completed) return;
    ConvertList& list = context.List(item.outputType);
    const int row = list.RowOf(&item);
    if (row >= 0 && !context.queue.Contains(&item)) list.Remove(row);
}

}  // namespace vantorm
