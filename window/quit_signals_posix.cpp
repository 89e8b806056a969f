/*
 * Turns SIGINT, SIGTERM and SIGHUP into Received, emitted from the Qt event loop. The handler
 * sends the signal's number as one byte through g_pipe, and a socket notifier on the read end
 * wakes the loop to drain it. The pipe must exist before the handlers are installed and outlast
 * them.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

#include "quit_signals.h"

namespace velmo {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The handler may only write to a pipe; the main thread reads it (the self-pipe trick).
int g_pipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int signal_number) {
  // write() may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  // A full pipe already holds a quit request; this one may go.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

struct QuitSignals::Catcher {
  QSocketNotifier* notifier = nullptr;
  // Same order as kSignals.
  std::array<struct sigaction, 3> earlier{};
};

QuitSignals::QuitSignals(QObject* parent) : QObject(parent), catcher_(std::make_unique<Catcher>()) {
  // Non-blocking at both ends: a full pipe cannot stall the handler, and an empty one ends the
  // drain loop. On failure notifier stays null and the signals keep their earlier handling.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  catcher_->notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(catcher_->notifier, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) emit Received(byte);
  });
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // System calls that can be restarted resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i)
    ::sigaction(kSignals[i], &action, &catcher_->earlier[i]);
}

QuitSignals::~QuitSignals() {
  if (catcher_->notifier == nullptr) return;
  // Handlers go back first, so that no later signal writes to a closed descriptor.
  for (size_t i = 0; i < kSignals.size(); ++i)
    ::sigaction(kSignals[i], &catcher_->earlier[i], nullptr);
  delete catcher_->notifier;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace velmo
