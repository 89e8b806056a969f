#include "work_thread.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "window_fakes.h"

namespace velmo {
namespace {

// A body that reports until it is told to stop, and says where it ran.
WorkThread::Body Endless(std::atomic<bool>& ran_elsewhere, std::atomic<bool>& saw_stop,
                         Qt::HANDLE gui) {
  return [&ran_elsewhere, &saw_stop, gui](const ProgressFn& progress) {
    ran_elsewhere = QThread::currentThreadId() != gui;
    for (std::int64_t done = 0; progress(done % 100, 100); ++done) std::this_thread::yield();
    saw_stop = true;
    Outcome cancelled;
    cancelled.kind = OutcomeKind::kCancelled;
    return cancelled;
  };
}

TEST(WorkThreadTest, RunsOffThisThreadAndStopsOnRequest) {
  std::atomic<bool> elsewhere{false}, saw_stop{false};
  WorkThread work;
  bool finished = false;
  QObject::connect(&work, &WorkThread::Finished, [&] { finished = true; });
  work.Start(Endless(elsewhere, saw_stop, QThread::currentThreadId()));
  EXPECT_TRUE(work.Running());
  ASSERT_TRUE(testing::WaitFor([&] { return work.Total() == 100; }));
  work.Stop();
  ASSERT_TRUE(testing::WaitFor([&] { return finished; }));
  EXPECT_FALSE(work.Running());
  EXPECT_TRUE(elsewhere);
  EXPECT_TRUE(saw_stop);
  EXPECT_TRUE(work.Result().Cancelled());
}

// Going away during a run stops the body and waits for it: nothing it does outlives its owner.
TEST(WorkThreadTest, GoingAwayStopsAndWaits) {
  std::atomic<bool> elsewhere{false}, saw_stop{false};
  {
    WorkThread work;
    work.Start(Endless(elsewhere, saw_stop, QThread::currentThreadId()));
    ASSERT_TRUE(testing::WaitFor([&] { return work.Total() == 100; }));
  }
  EXPECT_TRUE(saw_stop);
}

}  // namespace
}  // namespace velmo
