// velmo-cli's side of the core's interfaces: message boxes told on standard error and
// answered on the terminal, the progress line, and Ctrl-C.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "message_box.h"
#include "outcome.h"

namespace velmo {

// From here on Ctrl-C (and SIGTERM, SIGHUP) asks the work to stop instead of killing the
// program; a second one kills it.
void CatchInterrupts();
bool Interrupted();

// Prints each request's text to standard error. A Yes/No question is answered Yes with -y,
// asked on the terminal when standard input is one, and answered No otherwise; it is printed
// in every case, as it warns of what the answer does.
class TerminalBoxes : public MessageBoxes {
 public:
  explicit TerminalBoxes(bool yes) : yes_(yes) {}
  int Show(const MessageBoxRequest& request) override;

 private:
  int Ask(const std::string& question);
  bool yes_;
};

// "12,5 МиБ": a byte count in binary units, one decimal from KiB on.
std::string BytesText(std::int64_t bytes);

// The progress line on standard error: percent, bytes, speed and time left, redrawn in place
// at most ten times a second; only when `on`.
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
  Clock::time_point last_draw_;
  std::deque<std::pair<Clock::time_point, std::int64_t>> recent_;  // for the speed
};

}  // namespace velmo
