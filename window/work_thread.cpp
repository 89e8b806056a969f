#include "work_thread.h"

#include <QThread>

namespace velmo {

WorkThread::WorkThread(QObject* parent) : QObject(parent) {}

WorkThread::~WorkThread() {
  if (thread_ == nullptr) return;
  Stop();
  thread_->wait();
  delete thread_;
}

void WorkThread::Start(Body body, std::int64_t total) {
  stop_ = false;
  done_ = 0;
  total_ = total;
  outcome_ = Outcome{};
  thread_ = QThread::create([this, body = std::move(body)]() mutable {
    Outcome outcome =
        body([this](std::int64_t done, std::int64_t total) { return Report(done, total); });
    // The job inside the body holds the folder's lock: it goes here, before Finished.
    body = nullptr;
    outcome_ = std::move(outcome);
  });
  // Queued to this object's thread; the thread object goes once it has been seen to end.
  connect(thread_, &QThread::finished, this, [this] {
    if (thread_ == nullptr || !thread_->isFinished()) return;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    emit Finished();
  });
  thread_->start();
}

void WorkThread::Wait() {
  if (thread_ != nullptr) thread_->wait();
}

bool WorkThread::Report(std::int64_t done, std::int64_t total) {
  total_ = total;
  done_ = done;
  if (hook_) hook_(done, total);
  return !stop_;
}

}  // namespace velmo
