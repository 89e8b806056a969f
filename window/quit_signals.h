// Requests from outside to end the program as a Qt signal on the main thread, so that a
// running split or join is stopped and takes back what it wrote before the program ends:
// SIGINT, SIGTERM and SIGHUP on POSIX; on Windows the console's events, the C runtime's SIGINT
// and SIGTERM, and the end of the user's session (quit_signals_posix.cpp, quit_signals_win.cpp).
#pragma once

#include <QObject>
#include <memory>

namespace velmo {

// One at a time. While it lives, those requests no longer end the process on their own. Where
// the system ends the process once it has told it (a closed console, the session's end), the
// end waits until the windows have closed, which they do once the work has ended.
class QuitSignals : public QObject {
  Q_OBJECT
 public:
  explicit QuitSignals(QObject* parent = nullptr);
  // Puts back the handlers that were there before.
  ~QuitSignals() override;

 signals:
  void Received(int signal_number);

 private:
  struct Catcher;  // the system's part
  std::unique_ptr<Catcher> catcher_;
};

}  // namespace velmo
