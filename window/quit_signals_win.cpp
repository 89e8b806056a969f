// Windows: the console's control events (where the program has a console), the C runtime's
// SIGINT and SIGTERM, and the end of the session that Qt reports (WM_QUERYENDSESSION as
// commitDataRequest, WM_ENDSESSION as aboutToQuit).
#include <windows.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <mutex>

#include "quit_signals.h"

namespace velmo {

namespace {

// The one living QuitSignals, reached from the system's threads under the lock.
std::mutex g_lock;
QuitSignals* g_instance = nullptr;
// Set while no QuitSignals lives: a handler that holds back the process's end waits for it.
HANDLE g_gone = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);

void Post(int signal_number) {
  const std::lock_guard<std::mutex> hold(g_lock);
  QuitSignals* const instance = g_instance;
  if (instance == nullptr) return;
  // Queued: the request is taken on the main thread, from its event loop.
  QMetaObject::invokeMethod(
      instance, [instance, signal_number] { emit instance->Received(signal_number); },
      Qt::QueuedConnection);
}

// On a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      Post(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
      Post(SIGBREAK);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends as soon as this returns (or when the system's few seconds are over):
      // it returns once the program has let go of its QuitSignals, after the window and the
      // work it waits for.
      Post(SIGTERM);
      ::WaitForSingleObject(g_gone, INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

// The C runtime calls this for raise() and for its own console handler, once: it puts back
// the default before it calls.
extern "C" void OnRuntimeSignal(int signal_number) {
  ::signal(signal_number, OnRuntimeSignal);
  Post(signal_number);
}

bool AWindowIsOpen() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible()) return true;
  return false;
}

}  // namespace

struct QuitSignals::Catcher {
  void (*earlier_int)(int) = SIG_DFL;
  void (*earlier_term)(int) = SIG_DFL;
  bool ending = false;  // the session ends
};

QuitSignals::QuitSignals(QObject* parent) : QObject(parent), catcher_(std::make_unique<Catcher>()) {
  {
    const std::lock_guard<std::mutex> hold(g_lock);
    g_instance = this;
    ::ResetEvent(g_gone);
  }
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  catcher_->earlier_int = ::signal(SIGINT, OnRuntimeSignal);
  catcher_->earlier_term = ::signal(SIGTERM, OnRuntimeSignal);
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  // Asked whether the session may end: it will, so the work stops now.
  connect(app, &QGuiApplication::commitDataRequest, this, [this] {
    catcher_->ending = true;
    emit Received(SIGTERM);
  });
  // The session ends: Windows ends the process once this returns, so it waits here until
  // the window has closed, the work stopped and what it wrote taken back.
  connect(app, &QCoreApplication::aboutToQuit, this, [this] {
    if (!catcher_->ending) return;
    emit Received(SIGTERM);
    QEventLoop wait;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &wait, [&wait] {
      if (!AWindowIsOpen()) wait.quit();
    });
    poll.start(20);
    if (AWindowIsOpen()) wait.exec();
  });
}

QuitSignals::~QuitSignals() {
  ::signal(SIGINT, catcher_->earlier_int);
  ::signal(SIGTERM, catcher_->earlier_term);
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  const std::lock_guard<std::mutex> hold(g_lock);
  g_instance = nullptr;
  ::SetEvent(g_gone);
}

}  // namespace velmo
