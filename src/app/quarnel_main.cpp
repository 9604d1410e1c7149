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

constexpr char Usage[] =
    "Usage: quarnel [-appsettingsdir | -settingsdir DIR | -config FILE] [-platform NAME] [Qt's options]\n"
    "\n"
    "The window of Quarnel, which generates lists of random test data.\n"
    "\n"
    "  -appsettingsdir   keep the settings file quarnel.ini next to the program\n"
    "  -settingsdir DIR  keep it in DIR (made when it does not exist)\n"
    "  -config FILE      the settings file: a bare name in the settings folder, a name with a\n"
    "                    folder part from the working folder\n"
    "  -platform NAME    where the window goes: xcb, wayland, offscreen (no display)\n"
    "  -h, --help        this text\n"
    "  -v, --version     the version\n"
    "\n"
    "Qt's own options are taken too: -style NAME, -stylesheet FILE, -reverse, -display DISPLAY,\n"
    "-geometry GEOMETRY, -platformtheme NAME, -qwindowgeometry GEOMETRY, ... (one dash or two).\n"
    "Without a display, quarnel-cli makes the same runs from a terminal: quarnel-cli --help.\n";

// The options the window takes: its own, and Qt's (which QApplication takes out of argv itself),
// written with one dash or two, a value after a blank or (Qt's) after "=".
struct TOption {
  const char* Name;
  bool TakesValue;
};
constexpr TOption Options[] = {
    {"-appsettingsdir", false}, {"-settingsdir", true}, {"-config", true}, {"-applabel", true},
    {"-platform", true}, {"-platformpluginpath", true}, {"-platformtheme", true}, {"-plugin", true},
    {"-style", true}, {"-stylesheet", true}, {"-qmljsdebugger", true}, {"-qwindowgeometry", true},
    {"-qwindowicon", true}, {"-qwindowtitle", true}, {"-session", true}, {"-display", true},
    {"-geometry", true}, {"-dialogs", true}, {"-fontengine", true}, {"-widgetcount", false},
    {"-reverse", false}, {"-nograb", false}, {"-dograb", false}, {"-sync", false},
};

[[noreturn]] void Refuse(const std::string& Why) {
  std::fprintf(stderr, "quarnel: %s (quarnel --help lists the options).\n", Why.c_str());
  std::exit(2);
}

// Answers --help and --version, and refuses what the window does not take, before any display is
// looked for.
void CheckArguments(int argc, char** argv) {
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A == "-h" || A == "--help" || A == "-help") {
      std::fputs(Usage, stdout);
      std::exit(0);
    }
    if (A == "-v" || A == "--version") {
      std::printf("quarnel %s\n", QUARNEL_VERSION);
      std::exit(0);
    }
    if (A.size() < 2 || A[0] != '-') Refuse("unexpected argument \"" + A + "\"");
    // Ours are written with one dash only; Qt takes two as well.
    const std::string Name = A.rfind("--", 0) == 0 ? A.substr(1) : A;
    const std::string Bare = Name.substr(0, Name.find('='));
    const TOption* Found = nullptr;
    for (const TOption& O : Options)
      if (Bare == O.Name) Found = &O;
    const bool Ours = Found && Found < Options + 4;
    if (!Found || (Ours && Name != A)) Refuse("unknown option \"" + A + "\"");
    if (!Found->TakesValue || (!Ours && Bare != Name)) continue;
    if (Bare != Name || I + 1 >= argc) Refuse(std::string(Found->Name) + " needs a value");
    ++I;
  }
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
  CheckArguments(argc, argv);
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
