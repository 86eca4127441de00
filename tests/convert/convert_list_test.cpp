#include <gtest/gtest.h>

#include "convert/convert_context.h"
#include "convert/messages.h"
#include "convert/output_path.h"

namespace vantorm {
namespace {

ConvertItem& AddFile(ConvertContext& context, OutputType type, const char* path) {
    return context.List(type).Append(MakeEntry(context.defaults, path, type, context.general));
}

TEST(ConvertList, RowsShowNamesAndStatusAndMoveWithinTheEnds) {
    ConvertContext context;
    ConvertList& list = context.List(OutputType::VCD);
    AddFile(context, OutputType::VCD, "/v/a.avi");
    AddFile(context, OutputType::VCD, "/v/b.mpg");
    ConvertItem& c = AddFile(context, OutputType::VCD, "/v/c.wmv");
    EXPECT_EQ(list.InputColumn(1), "b.mpg");
    EXPECT_EQ(list.OutputColumn(1), "b.mpg.mpg");
    EXPECT_EQ(list.StatusColumn(2), "");
    c.status = ItemStatus::Canceled;
    EXPECT_EQ(list.StatusColumn(2), "Canceled");

    EXPECT_FALSE(list.MoveUp(0));
    EXPECT_FALSE(list.MoveDown(2));
    EXPECT_TRUE(list.MoveUp(2));
    EXPECT_EQ(list.RowOf(&c), 1);
    EXPECT_TRUE(list.MoveDown(0));
    EXPECT_EQ(list.InputColumn(0), "c.wmv");
    list.Remove(0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.RowOf(&c), -1);
    EXPECT_EQ(context.List(OutputType::AVI).Count(), 0) << "each type has its own list";
}

TEST(ConvertQueue, WorksFirstInFirstOutAndUnlinksAnyNode) {
    ConvertContext context;
    ConvertItem& a = AddFile(context, OutputType::DVD, "/v/a.avi");
    ConvertItem& b = AddFile(context, OutputType::DVD, "/v/b.avi");
    ConvertItem& c = AddFile(context, OutputType::AVI, "/v/c.avi");
    ConvertQueue& queue = context.queue;
    EXPECT_EQ(queue.TakeHeadForConversion(), nullptr);
    for (ConvertItem* item : {&a, &b, &c}) queue.Append(item);
    EXPECT_EQ(queue.Head(), &a);
    EXPECT_EQ(queue.HeadSuccessor(), &b);
    EXPECT_EQ(queue.TakeHeadForConversion(), &a);
    EXPECT_EQ(a.status, ItemStatus::Converting);
    EXPECT_TRUE(queue.Unlink(&b));
    EXPECT_FALSE(queue.Unlink(&b));
    EXPECT_EQ(queue.HeadSuccessor(), &c);
    EXPECT_TRUE(queue.Unlink(&a));
    EXPECT_EQ(queue.Head(), &c);
    EXPECT_EQ(queue.Size(), 1u);
}

TEST(Records, TextsAndNumbersOfTheSharedTypes) {
    EXPECT_EQ(TabText(OutputType::SVCD), "->SVCD");
    EXPECT_EQ(MpegFormatIndex(OutputType::DVD), 3);
    EXPECT_EQ(MpegFormatIndex(OutputType::MPEG1), 0);
    EXPECT_EQ(StatusText(ItemStatus::Queueing), "Queueing");
    EXPECT_EQ(FailurePolicyText(FailurePolicy::StopRemaining), "Do not convert the remain items");
    EXPECT_EQ(FourccText(MakeFourcc('X', 'V', 'I', 'D')), "XVID");
    EXPECT_FALSE(ErrorDisplayFor(FailurePolicy::Continue));
    EXPECT_TRUE(ErrorDisplayFor(FailurePolicy::Prompt));
    EXPECT_EQ(UM_CONVERT_QUEUE, 1224u);
    EXPECT_EQ(UM_ITEM_STATE, 1331u);
}

}  // namespace
}  // namespace vantorm
