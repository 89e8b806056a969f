#include "terminal.h"

#include <algorithm>
#include <atomic>

#include "console.h"

namespace velmo {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt() { g_interrupted.store(true); }

void ToError(const std::string& text) { console::Write(console::Stream::kError, text); }

void Print(const std::string& text) { ToError("velmo-cli: " + text + "\n"); }

// One line typed on standard input; empty at its end or when interrupted.
std::string ReadAnswer() {
  return console::ReadLine([] { return Interrupted(); }).value_or("");
}

bool IsYes(std::string answer) {
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) answer.pop_back();
  while (!answer.empty() && answer.front() == ' ') answer.erase(0, 1);
  for (const char* yes : {"д", "да", "Д", "Да", "ДА", "y", "yes", "Y", "Yes", "YES"})
    if (answer == yes) return true;
  return false;
}

// The line must not wrap, or "\r" would redraw only its last row.
std::string FitToTerminal(std::string line) {
  const int columns = console::ErrorColumns();
  if (columns <= 0) return line;
  const std::size_t room = static_cast<std::size_t>(columns) - 1;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Count UTF-8 lead bytes only.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (chars++ == room) return line.substr(0, i);
  }
  return line;
}

}  // namespace

void CatchInterrupts() { console::CatchStopRequests(OnInterrupt); }

bool Interrupted() { return g_interrupted.load(); }

int TerminalBoxes::Show(const MessageBoxRequest& request) {
  if (request.buttons == kButtonsYesNo) return Ask(request);
  Print(request.text);
  return kAnswerOk;
}

int TerminalBoxes::Ask(const MessageBoxRequest& request) {
  const std::string& question = request.text;
  if (yes_) {
    Print(question + " — да (" + flag_ + ")");
    return kAnswerYes;
  }
  if (!console::InputIsTerminal()) {
    Print(question + "\nОтветить некому (нет терминала): ответ «нет». Ключ " + flag_ +
          " отвечает «да».");
    return kAnswerNo;
  }
  // Enter answers No either way; the capital shows it where the question asks for that.
  ToError("velmo-cli: " + question + (request.default_no ? " [д/Н] " : " [д/н] "));
  const bool yes = IsYes(ReadAnswer());
  if (Interrupted()) ToError("\n");
  return yes && !Interrupted() ? kAnswerYes : kAnswerNo;
}

ProgressLine::ProgressLine(bool on)
    : on_(on), start_(Clock::now()), last_draw_(start_ - std::chrono::seconds(1)) {}

ProgressFn ProgressLine::Callback() {
  return [this](std::int64_t done, std::int64_t total) {
    if (Interrupted()) return false;
    if (on_) Draw(done, total);
    return true;
  };
}

void ProgressLine::Draw(std::int64_t done, std::int64_t total) {
  const Clock::time_point now = Clock::now();
  if (now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  meter_.Sample(std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count(), done);

  // Both sizes in the unit of the total, as the window shows them.
  const int unit = UnitFor(total);
  std::string line = std::to_string(PercentDone(done, total)) + "%  " +
                     InUnit(std::min(done, total), unit) + " из " + InUnit(total, unit) + " " +
                     UnitName(unit);
  if (const std::optional<double> rate = meter_.Rate())
    line += "  " + SizeText(static_cast<std::int64_t>(*rate)) + "/с";
  if (const std::optional<std::int64_t> left = meter_.SecondsLeft(total); left && *left >= 0)
    line += "  осталось ≈ " + DurationText(*left);
  // Built in steps: GCC 12 warns of an overlap that cannot be in "\r" + text.
  std::string redraw = "\r";
  redraw += FitToTerminal(line);
  redraw += "\033[K";
  ToError(redraw);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  ToError("\r\033[K");
  shown_ = false;
}

}  // namespace velmo
