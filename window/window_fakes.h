// Fakes and helpers for the window's tests.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "join.h"
#include "open_dialog.h"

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

// Runs the event loop until `done` holds or `ms` have passed; returns `done`.
template <typename Pred>
bool WaitFor(Pred done, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace velmo::testing
