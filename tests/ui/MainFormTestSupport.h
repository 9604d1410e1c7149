// The main window's tests: a window over a settings file of its own in a temporary folder,
// message boxes answered and recorded, the Qt message loop as the application's loop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/Controls.h"
#include "settings/uAppFolder.h"
#include "ui/QtControls.h"
#include "ui/QtStrings.h"
#include "ui/QuarnelMainFormUnit.h"
#include "UiTestSupport.h"

namespace quarnel::test {

class TMainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    // Nothing reaches the user's own settings: the per-user folder and the file are ours.
    const char* Old = std::getenv("XDG_CONFIG_HOME");
    FOldXdg = Old ? std::optional<std::string>(Old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toLocal8Bit().constData(), 1);
    FSettingsFile = UStr(FDir.filePath(QStringLiteral("quarnel.ini")));
    ScanAppSettingsArguments({u"-config", FSettingsFile});
    SetApplication(&FLoop);
  }

  void TearDown() override {
    FForm.reset();
    SetApplication(nullptr);
    ResetAppSettingsScan();
    if (FOldXdg)
      setenv("XDG_CONFIG_HOME", FOldXdg->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  // A new window over the test's settings file, shown; runs are seeded.
  TQuarnelMainForm& NewForm() {
    FForm.reset();
    FForm = std::make_unique<TQuarnelMainForm>();
    FForm->Generate().SetRandomSeed(20240601);
    FForm->show();
    QApplication::processEvents();
    return *FForm;
  }
  void DestroyForm() { FForm.reset(); }

  QString TempPath(const QString& AName) const { return FDir.filePath(AName); }

  // Runs AAction on the window thread once Condition holds (polled while the run's wait takes
  // messages); gives up after TimeoutMs.
  static void WhenDuringRun(std::function<bool()> Condition, std::function<void()> AAction, int TimeoutMs = 20000) {
    auto Poll = std::make_shared<std::function<void(int)>>();
    *Poll = [Condition, AAction, Weak = std::weak_ptr<std::function<void(int)>>(Poll)](int Left) {
      if (Condition() || Left <= 0) {
        AAction();
        return;
      }
      if (auto P = Weak.lock()) QTimer::singleShot(5, [P, Left] { (*P)(Left - 5); });
    };
    QTimer::singleShot(0, [Poll, TimeoutMs] { (*Poll)(TimeoutMs); });
  }

  // Breaks a run of the window that is still going after TimeoutMs, so that a fault that
  // keeps a run going fails the test instead of hanging it.
  class TSafetyBreak {
   public:
    TSafetyBreak(TQuarnelMainForm& AForm, int TimeoutMs) {
      FTimer.setSingleShot(true);
      QObject::connect(&FTimer, &QTimer::timeout, [&AForm] {
        ADD_FAILURE() << "the run had to be broken by the test";
        if (AForm.Running()) AForm.BreakButton->click();
      });
      FTimer.start(TimeoutMs);
    }

   private:
    QTimer FTimer;
  };

  QTemporaryDir FDir;
  UnicodeString FSettingsFile;
  TQtMessageLoop FLoop;
  TMessageBoxAnswerer FBoxes{true};
  std::unique_ptr<TQuarnelMainForm> FForm;

 private:
  std::optional<std::string> FOldXdg;
};

}  // namespace quarnel::test
