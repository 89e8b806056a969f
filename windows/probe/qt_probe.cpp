// qt_probe: run from a folder laid out like the zip, checks what velmo.exe will rely on there:
// the manifest's code page and DPI awareness, the icon resource, Qt's platform plugin, style
// and Russian translation found through qt.conf. Prints one line per check; exit status 0 when
// all pass. With a file name, also saves a picture of a small window to it.
#define _WIN32_WINNT 0x0A00
#include <windows.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

int failures = 0;

void Check(bool ok, const char* what, const QString& seen) {
  std::printf("%s %s: %s\n", ok ? "ok  " : "FAIL", what, seen.toUtf8().constData());
  if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before Qt starts, since Qt sets the DPI awareness itself when the manifest has not.
  const UINT code_page = GetACP();
  Check(code_page == CP_UTF8, "manifest: UTF-8 code page", QString::number(code_page));
  const DPI_AWARENESS awareness =
      GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
  Check(awareness == DPI_AWARENESS_PER_MONITOR_AWARE, "manifest: per-monitor DPI awareness",
        QString::number(awareness));
  Check(LoadIconW(GetModuleHandleW(nullptr), L"IDI_ICON1") != nullptr, "icon resource",
        QStringLiteral("IDI_ICON1"));

  QApplication app(argc, argv);
  Check(!QGuiApplication::platformName().isEmpty(), "platform plugin",
        QGuiApplication::platformName());
  Check(app.style() != nullptr, "style", app.style()->name());

  const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  QTranslator texts;
  const bool loaded = texts.load(QStringLiteral("qtbase_ru"), translations);
  Check(loaded, "qtbase_ru.qm", translations);
  QCoreApplication::installTranslator(&texts);
  const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
  Check(cancel == QStringLiteral("Отмена"), "Russian Qt texts", cancel);

  QWidget window;
  window.setWindowTitle(QStringLiteral("Velmo: проверка"));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Директория файла: C:\\Файлы\\фильм.mkv")));
  layout->addWidget(new QPushButton(cancel));
  window.show();
  QCoreApplication::processEvents();
  if (argc > 1) {
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
    Check(saved, "picture", QString::fromLocal8Bit(argv[1]));
  }
  return failures == 0 ? 0 : 1;
}
