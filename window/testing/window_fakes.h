// Fakes and helpers for the window's tests: the Open dialog, the questions about a set and the
// folder picker as recorders, message boxes that stay open, a gate that holds the work.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "join_entry.h"
#include "message_box.h"
#include "open_dialog.h"
#include "set_dialogs.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace velmo::testing {

// Records every request and gives the queued answers; a missing answer is a cancel.
class FakeOpenDialog : public OpenDialog {
 public:
  std::optional<QString> ShowOpen(const OpenDialogRequest& request) override {
    requests.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::optional<QString> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::vector<OpenDialogRequest> requests;
  std::deque<std::optional<QString>> answers;
};

// Records every request and gives the queued answers; a missing answer is a cancel.
class FakeSetDialogs : public SetDialogs {
 public:
  std::optional<std::size_t> ChooseSet(const SetChoiceRequest& request) override {
    choices.push_back(request);
    if (chosen.empty()) return std::nullopt;
    const std::optional<std::size_t> answer = chosen.front();
    chosen.pop_front();
    return answer;
  }
  std::optional<std::string> AskName(const NameRequest& request) override {
    names_asked.push_back(request);
    if (names.empty()) return std::nullopt;
    std::optional<std::string> answer = names.front();
    names.pop_front();
    return answer;
  }
  std::vector<SetChoiceRequest> choices;
  std::deque<std::optional<std::size_t>> chosen;
  std::vector<NameRequest> names_asked;
  std::deque<std::optional<std::string>> names;
};

// A folder picker that records its calls (start, prompt) and gives a set answer.
struct FakePicker {
  std::string answer;
  std::vector<std::pair<std::string, std::string>> calls;
  BrowseForFolderFn Fn() {
    return [this](const std::string& start, const std::string& prompt) {
      calls.emplace_back(start, prompt);
      return answer;
    };
  }
};

// Holds the work's thread at every progress report while closed, so a test finds the work
// running for as long as it needs; once opened, the work runs on to its end. Open it before
// the window that runs the work goes, which waits for the work.
class WorkGate {
 public:
  ~WorkGate() { Open(); }
  ProgressFn Hook() {
    return [this](std::int64_t done, std::int64_t total) {
      std::unique_lock lock(mutex_);
      ++reports_;
      done_ = done;
      total_ = total;
      changed_.wait(lock, [this] { return open_; });
      return true;
    };
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // The figures of the last report.
  std::pair<std::int64_t, std::int64_t> Last() {
    std::lock_guard lock(mutex_);
    return {done_, total_};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int reports_ = 0;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
};

// Records every request; a question shows as a real modal dialog that stays open until
// something closes it, and is answered No then, as a box closed without a choice is.
class OpenQuestionBoxes : public MessageBoxes {
 public:
  int Show(const MessageBoxRequest& request) override;
  std::vector<MessageBoxRequest> shown;
  bool open = false;
  bool timed_out = false;
};

// A split made beforehand as a test's starting point, its questions answered Yes; true when
// it completed.
bool SplitBeforehand(const std::string& source, std::int64_t piece_size, const std::string& folder);

// Runs the event loop until `done` holds or `ms` have passed; returns `done`. Generous: under
// Wine, with every test running at once, a split's first syncs alone have taken over 5 s.
template <typename Pred>
bool WaitFor(Pred done, int ms = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace velmo::testing
