// The window program: the main window, the hidden file viewer and the message loop.
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include "platform/Controls.h"
#include "platform/FileOps.h"
#include "ui/QtControls.h"
#include "ui/QuarnelMainFormUnit.h"
#include "ui/ViewCSVFileUnit.h"

using namespace quarnel;

int main(int argc, char** argv) {
  // Our own options ("-config", "-settingsdir", ...) are read from the arguments as given;
  // QApplication takes its own ones out of argv.
  SetCommandLine(argc, argv);
  QApplication App(argc, argv);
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
      if (const QScreen* Screen = MainForm.screen()) {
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
