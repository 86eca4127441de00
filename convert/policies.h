#pragma once

#include <vector>

#include "convert/convert_context.h"
#include "convert/front_end.h"

namespace vantorm {

// After a failed entry (the queue head), on the worker thread: may stop the remaining entries and
// clear shutdownAfterDone.
void ApplyFailurePolicy(ConvertContext& context, ConvertFrontEnd& frontEnd);

// The Stop command, on the front-end's thread.
void StopConversion(ConvertContext& context, ConvertFrontEnd& frontEnd);

// Cancel Convert on one entry: stops it when Converting, cancels it when Queueing.
void CancelConvert(ConvertContext& context, ConvertFrontEnd& frontEnd, ConvertItem& item);

// Delete on the given rows of one list (in list order). A Converting row stops the deletion with a
// warning: it and the rows after it stay.
void DeleteRows(ConvertContext& context, ConvertFrontEnd& frontEnd, OutputType type, std::vector<int> rows);

// Queues the given rows of one list (all of them when `rows` is empty and `all` is set); rows already
// Queueing or Converting keep their place.
void QueueRows(ConvertContext& context, ConvertFrontEnd& frontEnd, OutputType type, const std::vector<int>& rows);

// Whether the program may close now. While converting it asks; on Yes it stops everything and waits,
// handing the front-end's events on, until the worker is idle.
bool QuitCheck(ConvertContext& context, ConvertFrontEnd& frontEnd);

// The model side of a row update: with deleteItemAfterDone a Completed entry's row is removed (and
// the entry freed); otherwise the row keeps its entry and shows its status.
void UpdateEntryRow(ConvertContext& context, ConvertItem& item);

}  // namespace vantorm

namespace vantorm {
// The UM_ITEM_DONE handler: unlinks the entry's queue node.
inline void HandleItemDone(ConvertContext& context, const ConvertItem* item) { context.queue.Unlink(item); }
}  // namespace vantorm
