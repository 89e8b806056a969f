// A split or a join run on a thread of its own, so the window stays alive while it works.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>

#include "problem.h"

class QThread;

namespace velmo {

// Runs one body at a time. The body reports through the progress function it is handed; the
// window reads the figures when it likes and may ask the body to stop. Finished comes on the
// thread that owns this object, after the body and everything it held are gone.
class WorkThread : public QObject {
  Q_OBJECT
 public:
  using Body = std::function<Outcome(const ProgressFn& progress)>;

  explicit WorkThread(QObject* parent = nullptr);
  // Stops the body and waits for it: no run outlives the window and leaves half its output.
  ~WorkThread() override;

  // Not while Running(). `total` stands as Total() until the body's first report.
  void Start(Body body, std::int64_t total = 0);
  bool Running() const { return thread_ != nullptr; }
  // The body's next progress report answers "stop".
  void Stop() { stop_ = true; }
  bool Stopping() const { return stop_; }
  // Blocks until the body has ended; Finished still comes through the event loop.
  void Wait();

  std::int64_t Done() const { return done_; }
  std::int64_t Total() const { return total_; }
  // The outcome of the last finished run.
  const Outcome& Result() const { return outcome_; }

  // For tests: called on the work's thread at every progress report, before the answer.
  void SetProgressHook(ProgressFn hook) { hook_ = std::move(hook); }

 signals:
  void Finished();

 private:
  bool Report(std::int64_t done, std::int64_t total);

  QThread* thread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> done_{0};
  std::atomic<std::int64_t> total_{0};
  Outcome outcome_;
  ProgressFn hook_;
};

}  // namespace velmo
