// SIGINT, SIGTERM and SIGHUP as a Qt signal on the main thread, so that a running split or join
// is stopped and takes back what it wrote before the program ends.
#pragma once

#include <QObject>
#include <array>
#include <csignal>

class QSocketNotifier;

namespace velmo {

// One at a time. While it lives, the three signals no longer end the process on their own.
class QuitSignals : public QObject {
  Q_OBJECT
 public:
  explicit QuitSignals(QObject* parent = nullptr);
  // Puts back the handlers that were there before.
  ~QuitSignals() override;

 signals:
  void Received(int signal_number);

 private:
  void Drain();

  QSocketNotifier* notifier_ = nullptr;
  std::array<struct sigaction, 3> earlier_{};
};

}  // namespace velmo
