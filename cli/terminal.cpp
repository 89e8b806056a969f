#include "terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace velmo {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

void Print(const std::string& text) { std::fprintf(stderr, "velmo-cli: %s\n", text.c_str()); }

// One line typed on standard input; empty at its end or when interrupted.
std::string ReadAnswer() {
  std::string line;
  while (!Interrupted()) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // poll returns on a signal whatever SA_RESTART says, so Ctrl-C ends the question.
    const int ready = ::poll(&p, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

bool IsYes(std::string answer) {
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) answer.pop_back();
  while (!answer.empty() && answer.front() == ' ') answer.erase(0, 1);
  for (const char* yes : {"д", "да", "Д", "Да", "ДА", "y", "yes", "Y", "Yes", "YES"})
    if (answer == yes) return true;
  return false;
}

// "1,5": one decimal, with the Russian decimal comma.
std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string s = text;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

std::string DurationText(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// The line must not wrap, or "\r" would redraw only its last row.
std::string FitToTerminal(std::string line) {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return line;
  const std::size_t room = ws.ws_col - 1;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Count UTF-8 lead bytes only.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (chars++ == room) return line.substr(0, i);
  }
  return line;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep the core's reads and writes whole; the second signal kills.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool Interrupted() { return g_interrupted.load(); }

int TerminalBoxes::Show(const MessageBoxRequest& request) {
  if (request.buttons == kButtonsYesNo) return Ask(request.text);
  Print(request.text);
  return kAnswerOk;
}

int TerminalBoxes::Ask(const std::string& question) {
  if (yes_) {
    Print(question + " — да (-y)");
    return kAnswerYes;
  }
  if (!::isatty(STDIN_FILENO)) {
    Print(question + "\nОтветить некому (нет терминала): ответ «нет». Ключ -y отвечает «да».");
    return kAnswerNo;
  }
  std::fprintf(stderr, "velmo-cli: %s [д/н] ", question.c_str());
  std::fflush(stderr);
  const bool yes = IsYes(ReadAnswer());
  if (Interrupted()) std::fputc('\n', stderr);
  return yes && !Interrupted() ? kAnswerYes : kAnswerNo;
}

std::string BytesText(std::int64_t bytes) {
  static constexpr const char* kUnits[] = {"КиБ", "МиБ", "ГиБ", "ТиБ", "ПиБ", "ЭиБ"};
  if (bytes < 1024) return std::to_string(bytes) + " Б";
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // 1023,96 МиБ would show as "1024,0 МиБ": move up before rounding does.
  while (value >= 1023.95 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  return OneDecimal(value) + " " + kUnits[unit];
}

ProgressLine::ProgressLine(bool on) : on_(on), last_draw_(Clock::now() - std::chrono::seconds(1)) {}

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
  // The speed over the last few seconds follows changes; since the start it would lag.
  recent_.emplace_back(now, done);
  while (recent_.size() > 2 && now - recent_.front().first > std::chrono::seconds(3))
    recent_.pop_front();

  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  std::string line = std::to_string(percent) + "%  " + BytesText(done) + " из " + BytesText(total);
  const double seconds = std::chrono::duration<double>(now - recent_.front().first).count();
  if (seconds >= 0.2) {
    const double speed = static_cast<double>(done - recent_.front().second) / seconds;
    line += "  " + BytesText(static_cast<std::int64_t>(speed)) + "/с";
    if (speed > 0) line += "  осталось " + DurationText(static_cast<double>(total - done) / speed);
  }
  std::fprintf(stderr, "\r%s\033[K", FitToTerminal(line).c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace velmo
