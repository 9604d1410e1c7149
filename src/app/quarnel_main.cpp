// The window program: the main window, the hidden file viewer and the message loop.
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Controls.h"
#include "platform/FileOps.h"
#include "ui/QtControls.h"
#include "ui/QuarnelMainFormUnit.h"
#include "ui/ViewCSVFileUnit.h"

using namespace quarnel;

namespace {

// Says why the window cannot open and where to turn instead.
[[noreturn]] void NoDisplay(const std::string& Why) {
  std::fprintf(stderr,
               "quarnel: no display to show the window on (%s). quarnel-cli makes the same runs from a "
               "terminal: quarnel-cli --help.\n",
               Why.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// Qt ends a program whose platform cannot start with an abort (exit 134) and a message about
// plugins. Any other fatal message is Qt's to handle.
QtMessageHandler QtHandler = nullptr;
bool StartingPlatform = false;

void PlatformMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  if (Type == QtFatalMsg && StartingPlatform) {
    std::string Named;
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY"})
      if (const char* Value = std::getenv(Name); Value && *Value)
        Named += (Named.empty() ? "" : " or ") + std::string(Name) + "=" + Value;
    NoDisplay(Named.empty() ? "the platform could not start" : Named + " cannot be opened");
  }
  if (QtHandler) QtHandler(Type, Context, Message);
}

// Neither an X server nor a Wayland compositor named, and no platform chosen: there is nothing to
// try.
bool NoDisplayNamed(int argc, char** argv) {
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* Value = std::getenv(Name); Value && *Value) return false;
  for (int I = 1; I < argc; ++I)
    if (std::strcmp(argv[I], "-platform") == 0 || std::strcmp(argv[I], "--platform") == 0) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (NoDisplayNamed(argc, argv)) NoDisplay("DISPLAY and WAYLAND_DISPLAY are not set");
  // Our own options ("-config", "-settingsdir", ...) are read from the arguments as given;
  // QApplication takes its own ones out of argv.
  SetCommandLine(argc, argv);
  QtHandler = qInstallMessageHandler(PlatformMessage);
  StartingPlatform = true;
  QApplication App(argc, argv);
  StartingPlatform = false;
  QApplication::setApplicationName(QStringLiteral("Quarnel"));
  QApplication::setApplicationVersion(QStringLiteral(QUARNEL_VERSION));
  // The desktop entry (quarnel.desktop) names the window's icon on Wayland.
  QGuiApplication::setDesktopFileName(QStringLiteral("quarnel"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quarnel")));

  TQtMessageLoop Loop;
  SetApplication(&Loop);
  int Result = 0;
  {
    TQuarnelMainForm MainForm;
    Loop.SetMainWindow(&MainForm);
    {
      TViewCSVFileForm Viewer;  // hidden until "View Output File..." asks for it
      MainForm.SetViewCSVFileForm(&Viewer);
      // The place kept from the last session stands; otherwise the middle of the screen.
      const QScreen* Screen = MainForm.screen();
      if (Screen && !MainForm.property("quarnelPlaced").toBool()) {
        QRect Frame = MainForm.frameGeometry();
        Frame.moveCenter(Screen->availableGeometry().center());
        MainForm.move(Frame.topLeft());
      }
      MainForm.show();
      Result = QApplication::exec();
      MainForm.SetViewCSVFileForm(nullptr);
    }
    Loop.SetMainWindow(nullptr);
    // Leaving the block destroys the main window: its settings are written there.
  }
  SetApplication(nullptr);
  return Result;
}
