// velmo-cli's side of the core's interfaces: message boxes told on standard error and
// answered on the terminal, the progress line, and Ctrl-C.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "message_box.h"
#include "problem.h"
#include "progress_meter.h"

namespace velmo {

// From here on Ctrl-C (and SIGTERM, SIGHUP; on Windows Ctrl-Break and the console window
// closed) asks the work to stop instead of killing the program; a second Ctrl-C kills it.
void CatchInterrupts();
bool Interrupted();

// Prints each request's text to standard error. A Yes/No question is answered Yes when `yes`
// (the option `flag` said so), asked on the terminal when standard input is one, and answered
// No otherwise; it is printed in every case, as it warns of what the answer does. The prompt
// shows which answer Enter gives.
class TerminalBoxes : public MessageBoxes {
 public:
  explicit TerminalBoxes(bool yes, std::string flag = "-y") : yes_(yes), flag_(std::move(flag)) {}
  int Show(const MessageBoxRequest& request) override;

 private:
  int Ask(const MessageBoxRequest& question);
  bool yes_;
  std::string flag_;
};

// The progress line on standard error: percent, the sizes in the window's units, speed and
// time left from the window's meter, redrawn in place at most ten times a second; only when
// `on`.
class ProgressLine {
 public:
  explicit ProgressLine(bool on);
  ~ProgressLine() { Clear(); }

  // Reports to the line; asks the work to stop once interrupted.
  ProgressFn Callback();
  // Takes the line off the terminal.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(std::int64_t done, std::int64_t total);

  bool on_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_draw_;
  ProgressMeter meter_;
};

}  // namespace velmo
