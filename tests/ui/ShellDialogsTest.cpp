#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "ui/ShellDialogsUnit.h"
#include "UiTestSupport.h"

using namespace quarnel;
using quarnel::test::TLaunchRecorder;

namespace {

// A session bus of the test's own: a dbus-daemon on a socket in a scratch folder.
class TPrivateBus {
 public:
  bool Start() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() || !FDir.isValid()) return false;
    const QString Config = FDir.filePath(QStringLiteral("bus.conf"));
    QFile F(Config);
    if (!F.open(QIODevice::WriteOnly)) return false;
    F.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                           "</busconfig>")
                .arg(FDir.filePath(QStringLiteral("bus")))
                .toUtf8());
    F.close();
    FDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + Config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!FDaemon.waitForStarted() || !FDaemon.waitForReadyRead(10000)) return false;
    Address = QString::fromUtf8(FDaemon.readLine()).trimmed();
    return !Address.isEmpty();
  }
  void Pause() { ::kill(static_cast<pid_t>(FDaemon.processId()), SIGSTOP); }
  void Kill() {
    ::kill(static_cast<pid_t>(FDaemon.processId()), SIGKILL);
    FDaemon.waitForFinished();
  }
  ~TPrivateBus() {
    if (FDaemon.state() != QProcess::NotRunning) Kill();
  }
  QString Address;

 private:
  QTemporaryDir FDir;
  QProcess FDaemon;
};

// Processes events until Done() or a generous deadline.
template <typename TDone>
bool PumpUntil(TDone Done) {
  QElapsedTimer T;
  T.start();
  while (!Done() && T.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(5);
  }
  return Done();
}

}  // namespace

TEST(ShellDialogs, ShowingAFileNeverWaitsForTheBus) {
  TPrivateBus Bus;
  if (!Bus.Start()) GTEST_SKIP() << "no dbus-daemon";
  const QByteArray OldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", Bus.Address.toUtf8());
  TLaunchRecorder Shell(std::nullopt);

  // No file manager on this bus: the call fails, and the folder opens instead.
  ExploreToFile(u"/data/one/out.csv");
  ASSERT_TRUE(PumpUntil([&] { return Shell.Launches.size() == 1; }));
  EXPECT_EQ(Shell.Launches[0].first, "xdg-open");
  EXPECT_EQ(Shell.Launches[0].second, QStringList{"/data/one"});

  // A bus that answers nothing: the window thread is back at once, the folder opens when the
  // call fails (here: the bus goes away).
  Bus.Pause();
  ExploreToFile(u"/data/two/out.csv");
  EXPECT_EQ(Shell.Launches.size(), 1u);
  Bus.Kill();
  ASSERT_TRUE(PumpUntil([&] { return Shell.Launches.size() == 2; }));
  EXPECT_EQ(Shell.Launches[1].second, QStringList{"/data/two"});

  if (OldAddress.isNull())
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    qputenv("DBUS_SESSION_BUS_ADDRESS", OldAddress);
}
