// The whole program, ended from outside while one of its boxes is open: the real QMessageBox,
// the real quit signals, a real signal from another process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "path_text.h"
#include "system.h"
#include "test_dir.h"
#include "window_fakes.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace velmo {
namespace {

using testing::Pattern;
using testing::Snapshot;
using testing::TestDir;
using testing::WriteFile;

struct QuitCase {
  const char* name;
  const char* what;  // the probe's step: join, beside, none
  int signal_number;
  const char* box;  // how the open box's text starts
  // On a real X server (Xvfb) with no window manager, where a box may open with no window
  // active and so without a parent: then it alone keeps the program alive.
  bool on_x = false;
  // Another tool's set in the folder: "numbered" beside Velmo's (which one is asked), or "gnu"
  // alone (its name is asked).
  const char* other = nullptr;
};

// An X server of its own for one test, on a free display; running() is false where there is
// no Xvfb.
class XServer {
 public:
  XServer() {
    server_.setProgram(QStringLiteral("Xvfb"));
    server_.setArguments({"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    server_.start();
    if (!server_.waitForStarted(5000)) return;
    QByteArray out;
    while (!out.contains('\n') && server_.waitForReadyRead(10000)) out += server_.readAll();
    display_ = ":" + QString::fromLatin1(out.trimmed());
  }
  ~XServer() {
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
  }
  bool running() const { return !display_.isEmpty() && server_.state() == QProcess::Running; }
  const QString& display() const { return display_; }

 private:
  QProcess server_;
  QString display_;
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class QuitWithABoxOpen : public ::testing::TestWithParam<QuitCase> {};

// A question or a message open, the signal sent: the program is gone within a second, with
// the box answered No, and every file is as it was.
TEST_P(QuitWithABoxOpen, EndsWithinASecondAndChangesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << testing::kNoFork;
#else
  const QuitCase& c = GetParam();
  TestDir dir;
  const std::string folder = dir.Path("a_vlm");
  WriteFile(dir.Path("a.bin"), Pattern(3000));
  ASSERT_TRUE(testing::SplitBeforehand(dir.Path("a.bin"), 1000, folder));
  // The joined file's name is taken: "Склеить" asks whether to replace it.
  WriteFile(folder + kSep + "a.bin", "an earlier file of that name");
  std::string argument = folder;
  if (c.other != nullptr && std::string(c.other) == "numbered") {
    WriteFile(folder + kSep + "b.bin.001", "1234");
    WriteFile(folder + kSep + "b.bin.002", "56");
  }
  if (c.other != nullptr && std::string(c.other) == "gnu") {
    argument = dir.Path("gnu");
    std::filesystem::create_directory(testing::FsPath(argument));
    WriteFile(argument + kSep + "xaa", "12");
    WriteFile(argument + kSep + "xab", "3");
  }
  if (std::string(c.what) == "beside") argument = dir.Path("a.bin");
  if (std::string(c.what) == "none") argument = dir.Path("absent");
  const auto before = Snapshot(dir.Path());

  QProcess velmo;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  std::optional<XServer> x;
  if (c.on_x) {
    x.emplace();
    if (!x->running()) GTEST_SKIP() << "no Xvfb here (apt-get install xvfb)";
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", x->display());
    // What the X libraries hold at the end (D-Bus's) is none of ours.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
  }
  velmo.setProcessEnvironment(environment);
  velmo.setProcessChannelMode(QProcess::SeparateChannels);
  velmo.start(QString::fromUtf8(VELMO_QUIT_PROBE), {c.what, QStringFromPathText(argument)});
  ASSERT_TRUE(velmo.waitForStarted(10000));
  QByteArray out;
  QElapsedTimer waited;
  waited.start();
  while (!out.contains('\n') && waited.elapsed() < 30000 && velmo.state() == QProcess::Running) {
    velmo.waitForReadyRead(100);
    out += velmo.readAllStandardOutput();
  }
  ASSERT_TRUE(out.startsWith("box open: " + QByteArray(c.box)))
      << out.toStdString() << velmo.readAllStandardError().toStdString();

  QElapsedTimer ending;
  ending.start();
  ASSERT_EQ(::kill(static_cast<pid_t>(velmo.processId()), c.signal_number), 0);
  const bool ended = velmo.waitForFinished(5000);
  const qint64 took = ending.elapsed();
  if (!ended) velmo.kill();
  ASSERT_TRUE(ended) << "still running 5 s after the signal";
  EXPECT_LT(took, 1000) << "ms from the signal to the end";
  EXPECT_EQ(velmo.exitStatus(), QProcess::NormalExit) << "the signal was caught, not fatal";
  EXPECT_EQ(velmo.exitCode(), 128 + c.signal_number);
  EXPECT_EQ(Snapshot(dir.Path()), before);
  EXPECT_THAT(velmo.readAllStandardError().toStdString(),
              ::testing::Not(::testing::HasSubstr("ERROR: AddressSanitizer")));
#endif
}

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Program, QuitWithABoxOpen,
    ::testing::Values(
        QuitCase{"ReplaceQuestionSigterm", "join", SIGTERM, "Файл "},
        QuitCase{"ReplaceQuestionSighup", "join", SIGHUP, "Файл "},
        QuitCase{"ReplaceQuestionSigint", "join", SIGINT, "Файл "},
        QuitCase{"PlacementQuestionSigterm", "beside", SIGTERM, "Вы уверены"},
        QuitCase{"RefusalMessageSigterm", "none", SIGTERM, "Нет такого файла"},
        QuitCase{"ReplaceQuestionOnXSigterm", "join", SIGTERM, "Файл ", true},
        QuitCase{"SetChoiceSigterm", "join", SIGTERM, "Выбор набора кусков", false, "numbered"},
        QuitCase{"NameQuestionSigint", "join", SIGINT, "Имя склеенного файла", false, "gnu"}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });
#else
// The signals are POSIX's; Windows' console events are tested with velmo-cli.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(QuitWithABoxOpen);
#endif

}  // namespace
}  // namespace velmo
