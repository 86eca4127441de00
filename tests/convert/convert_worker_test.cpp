#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "convert/convert_worker.h"
#include "convert/output_path.h"
#include "tests/convert/fake_front_end.h"

namespace vantorm {
namespace {

using test::FakeConverter;
using test::FakeFrontEnd;
using test::FakeShutdown;

struct Fixture {
    ConvertContext context;
    FakeFrontEnd frontEnd{context};
    FakeConverter converter;
    FakeShutdown shutdown;
    ConvertWorker worker{context, converter, frontEnd, shutdown};

    ConvertItem& Add(OutputType type, const char* path) {
        return context.List(type).Append(MakeEntry(context.defaults, path, type, context.general));
    }
    void QueueAll(OutputType type) {
        std::vector<int> rows;
        for (int i = 0; i < context.List(type).Count(); ++i) rows.push_back(i);
        QueueRows(context, frontEnd, type, rows);
    }
};

TEST(QueueWalk, ConvertsEntriesOfAllListsInQueueOrderAndEndsWithReady) {
    Fixture f;
    ConvertItem& a = f.Add(OutputType::DVD, "/v/a.avi");
    ConvertItem& b = f.Add(OutputType::AVI, "/v/b.avi");
    ConvertItem& c = f.Add(OutputType::DVD, "/v/c.avi");
    QueueRows(f.context, f.frontEnd, OutputType::DVD, {1});
    QueueRows(f.context, f.frontEnd, OutputType::AVI, {0});
    QueueRows(f.context, f.frontEnd, OutputType::DVD, {0, 1});  // c is already queued: keeps its place
    EXPECT_EQ(f.context.queue.Size(), 3u);
    f.worker.WalkQueue();
    EXPECT_EQ(f.converter.converted, (std::vector<std::string>{"c.avi", "b.avi", "a.avi"}));
    for (ConvertItem* item : {&a, &b, &c}) EXPECT_EQ(item->status, ItemStatus::Completed);
    EXPECT_TRUE(f.context.queue.Empty());
    EXPECT_EQ(f.context.converting, 0u);
    EXPECT_EQ(f.frontEnd.Count(UM_ITEM_DONE), 3);
    ASSERT_FALSE(f.frontEnd.sent.empty());
    EXPECT_EQ(f.frontEnd.sent.back().message, UM_PROGRESS);
    EXPECT_EQ(f.frontEnd.sent.back().wParam, static_cast<std::uintptr_t>(kQueueWorkedOff));
    EXPECT_EQ(f.shutdown.calls, 0);
}

TEST(QueueWalk, AnEmptyQueueChangesNothingAndSendsNoReady) {
    Fixture f;
    f.Add(OutputType::VCD, "/v/a.avi");
    QueueRows(f.context, f.frontEnd, OutputType::VCD, {});
    f.worker.WalkQueue();
    EXPECT_TRUE(f.frontEnd.sent.empty());
    EXPECT_TRUE(f.converter.converted.empty());
}

struct PolicyCase {
    const char* name;
    FailurePolicy policy;
    int failureChoice;
    std::vector<const char*> inputs;
    std::vector<ItemStatus> statuses;
    int failureDialogs;
    bool countdown;
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }


class FailurePolicies : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(FailurePolicies, DecideWhatFollowsAFailedEntry) {
    const PolicyCase& c = GetParam();
    Fixture f;
    f.context.general.failurePolicy = c.policy;
    f.context.general.shutdownAfterDone = 1;
    f.frontEnd.failureChoice = c.failureChoice;
    std::vector<ConvertItem*> items;
    for (const char* input : c.inputs) items.push_back(&f.Add(OutputType::MPEG2, input));
    f.QueueAll(OutputType::MPEG2);
    f.worker.WalkQueue();
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->status, c.statuses[i]) << c.inputs[i];
    EXPECT_EQ(f.frontEnd.failureDialogs, c.failureDialogs);
    EXPECT_EQ(f.frontEnd.countdowns, c.countdown ? 1 : 0);
    EXPECT_EQ(f.shutdown.calls, c.countdown ? 1 : 0);
    EXPECT_EQ(f.context.general.shutdownAfterDone, c.countdown ? 1u : 0u);
}

constexpr ItemStatus kQ = ItemStatus::Queueing, kE = ItemStatus::Error, kC = ItemStatus::Completed;

INSTANTIATE_TEST_SUITE_P(
    Cases, FailurePolicies,
    ::testing::Values(
        PolicyCase{"PromptLastEntryAsksNothingAndCancelsShutdown", FailurePolicy::Prompt, 1, {"/v/a.avi", "/v/bad.avi"}, {kC, kE}, 0, false},
        PolicyCase{"PromptContinue", FailurePolicy::Prompt, 1, {"/v/bad.avi", "/v/b.avi", "/v/c.avi"}, {kE, kC, kC}, 1, true},
        PolicyCase{"PromptStop", FailurePolicy::Prompt, 0, {"/v/bad.avi", "/v/b.avi", "/v/c.avi"}, {kE, kQ, kQ}, 1, false},
        PolicyCase{"StopRemaining", FailurePolicy::StopRemaining, 1, {"/v/bad.avi", "/v/b.avi"}, {kE, kQ}, 0, false},
        PolicyCase{"Continue", FailurePolicy::Continue, 0, {"/v/bad.avi", "/v/b.avi"}, {kE, kC}, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueueWalk, AfterStopAllTheRemainingEntriesGoFirstAtTheNextConvert) {
    Fixture f;
    f.context.general.failurePolicy = FailurePolicy::StopRemaining;
    f.Add(OutputType::VCD, "/v/bad.avi");
    f.Add(OutputType::VCD, "/v/b.avi");
    f.QueueAll(OutputType::VCD);
    f.worker.WalkQueue();
    f.Add(OutputType::AVI, "/v/new.avi");
    f.QueueAll(OutputType::AVI);
    f.worker.WalkQueue();
    EXPECT_EQ(f.converter.converted, (std::vector<std::string>{"bad.avi", "b.avi", "new.avi"}));
}

TEST(QueueWalk, DeleteAfterDoneRemovesOnlyCompletedRows) {
    Fixture f;
    f.context.general.deleteItemAfterDone = 1;
    f.context.general.failurePolicy = FailurePolicy::Continue;
    f.Add(OutputType::SVCD, "/v/a.avi");
    f.Add(OutputType::SVCD, "/v/bad.avi");
    f.Add(OutputType::SVCD, "/v/c.avi");
    f.QueueAll(OutputType::SVCD);
    f.worker.WalkQueue();
    ConvertList& list = f.context.List(OutputType::SVCD);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.InputColumn(0), "bad.avi");
    EXPECT_EQ(list.StatusColumn(0), "Error");
}

TEST(Stop, WithOneEntryQueuedStopsItWithoutAskingAndItEndsCanceled) {
    Fixture f;
    ConvertItem& a = f.Add(OutputType::DVD, "/v/a.avi");
    f.QueueAll(OutputType::DVD);
    f.converter.during = [&](ConvertItem&) { StopConversion(f.context, f.frontEnd); };
    f.worker.WalkQueue();
    EXPECT_EQ(f.frontEnd.stopDialogs, 0);
    EXPECT_EQ(a.status, ItemStatus::Canceled);
    EXPECT_EQ(f.context.discardPartial, 0u) << "the partial output is multiplexed";
    const auto& state = f.frontEnd.sent[0];
    EXPECT_EQ(state.message, UM_ITEM_STATE);
    EXPECT_EQ(state.wParam, 2u);
    EXPECT_EQ(state.lParam, 1) << "stopAll was set";
}

TEST(Stop, DialogChoicesActOnTheEntryThatWasConvertingWhenAsked) {
    struct Case {
        std::optional<int> choice;
        bool entryEndsBeforeAnswer;
        std::uint32_t stopCurrent, stopAll, discard;
    };
    const Case cases[] = {
        {std::nullopt, false, 0, 0, 0}, {0, false, 1, 0, 1}, {1, false, 1, 1, 0},
        {2, false, 1, 0, 0},            {0, true, 0, 0, 0},  {2, true, 0, 0, 0},
        {1, true, 1, 1, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        ConvertItem& a = f.Add(OutputType::DVD, "/v/a.avi");
        f.Add(OutputType::DVD, "/v/b.avi");
        f.Add(OutputType::DVD, "/v/c.avi");
        f.QueueAll(OutputType::DVD);
        f.context.queue.TakeHeadForConversion();
        f.frontEnd.stopChoice = c.choice;
        if (c.entryEndsBeforeAnswer) f.frontEnd.beforeStopAnswer = [&] { f.context.queue.Unlink(&a); };
        CancelConvert(f.context, f.frontEnd, a);  // Cancel Convert on a Converting entry is Stop
        SCOPED_TRACE(testing::Message() << "choice " << c.choice.value_or(-1) << " ended " << c.entryEndsBeforeAnswer);
        EXPECT_EQ(f.frontEnd.stopDialogs, 1);
        EXPECT_EQ(f.context.stopCurrent, c.stopCurrent);
        EXPECT_EQ(f.context.stopAll, c.stopAll);
        EXPECT_EQ(f.context.discardPartial, c.discard);
    }
}

TEST(CancelConvert, AQueuedEntryIsCanceledAndSkipped) {
    Fixture f;
    f.Add(OutputType::VCD, "/v/a.avi");
    ConvertItem& b = f.Add(OutputType::VCD, "/v/b.avi");
    f.QueueAll(OutputType::VCD);
    CancelConvert(f.context, f.frontEnd, b);
    EXPECT_EQ(b.status, ItemStatus::Canceled);
    f.worker.WalkQueue();
    EXPECT_EQ(f.converter.converted, (std::vector<std::string>{"a.avi"}));
    ConvertItem& idle = f.Add(OutputType::VCD, "/v/c.avi");
    CancelConvert(f.context, f.frontEnd, idle);
    EXPECT_EQ(idle.status, ItemStatus::Idle);
}

TEST(DeleteRows, StopsAtAConvertingRowWithAWarning) {
    Fixture f;
    f.Add(OutputType::MPEG1, "/v/done.avi").status = ItemStatus::Completed;
    f.Add(OutputType::MPEG1, "/v/queued.avi");
    f.Add(OutputType::MPEG1, "/v/converting.avi");
    f.Add(OutputType::MPEG1, "/v/completed.avi").status = ItemStatus::Completed;
    QueueRows(f.context, f.frontEnd, OutputType::MPEG1, {2, 1});
    f.context.queue.TakeHeadForConversion();  // converting.avi was queued first
    DeleteRows(f.context, f.frontEnd, OutputType::MPEG1, {3, 1, 2});
    const ConvertList& list = f.context.List(OutputType::MPEG1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.InputColumn(0), "done.avi");
    EXPECT_EQ(list.InputColumn(1), "converting.avi");
    EXPECT_EQ(list.InputColumn(2), "completed.avi");
    EXPECT_EQ(f.frontEnd.messages, (std::vector<std::string>{"Converting,Stop convert first"}));
    EXPECT_EQ(f.context.queue.Size(), 1u) << "the deleted entry's node is gone";
}

TEST(QuitCheck, AsksWhileConvertingAndWaitsForTheWorkerOnYes) {
    Fixture f;
    EXPECT_TRUE(QuitCheck(f.context, f.frontEnd)) << "idle: no question";
    EXPECT_TRUE(f.frontEnd.messages.empty());
    f.context.converting = 1;
    f.frontEnd.yes = false;
    EXPECT_FALSE(QuitCheck(f.context, f.frontEnd));
    EXPECT_EQ(f.context.stopAll, 0u);
    f.frontEnd.yes = true;
    std::thread worker([&] {
        while (f.context.stopCurrent == 0) std::this_thread::yield();
        f.context.converting = 0;
    });
    EXPECT_TRUE(QuitCheck(f.context, f.frontEnd));
    worker.join();
    EXPECT_EQ(f.context.stopAll, 1u);
}

TEST(ConvertWorker, WorksOffPostedQueuesOnItsThreadAndQuitsPromptly) {
    Fixture f;
    f.Add(OutputType::AVI, "/v/a.avi");
    f.Add(OutputType::AVI, "/v/b.avi");
    ASSERT_TRUE(f.worker.Start());
    f.QueueAll(OutputType::AVI);
    f.worker.Post(UM_CONVERT_QUEUE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!f.context.queue.Empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(f.worker.Quit());
    EXPECT_EQ(f.converter.converted.size(), 2u);
    EXPECT_EQ(f.context.List(OutputType::AVI).StatusColumn(1), "Completed");
}

}  // namespace
}  // namespace vantorm
