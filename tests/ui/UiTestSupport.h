// Helpers of the window tests: answering message boxes and modal dialogs, capturing programs.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/QtStrings.h"
#include "ui/ShellDialogsUnit.h"

namespace quarnel::test {

// Answers every message box with Answer and records what was asked, while it lives.
class TMessageBoxAnswerer {
 public:
  struct TCall {
    TMessageKind Kind;
    UnicodeString Title;
    UnicodeString Text;
  };
  explicit TMessageBoxAnswerer(bool AAnswer) : Answer(AAnswer) {
    FOld = SetMessageBoxHandler([this](QWidget*, TMessageKind K, const UnicodeString& T, const UnicodeString& X) {
      Calls.push_back({K, T, X});
      return Answer;
    });
  }
  ~TMessageBoxAnswerer() { SetMessageBoxHandler(FOld); }
  bool Answer;
  std::vector<TCall> Calls;

 private:
  TMessageBoxHandler FOld;
};

// Records the programs that would be started (and says they started, unless Starts is false),
// while it lives; ShowItems answers AShowItems, or goes to the session bus as usual with
// AShowItems empty.
class TLaunchRecorder {
 public:
  explicit TLaunchRecorder(std::optional<bool> AShowItems) {
    FOldLaunch = SetProcessLauncher([this](const QString& P, const QStringList& A) {
      Launches.push_back({P, A});
      return Starts;
    });
    if (!AShowItems) {
      FOldShow = SetShowItemsHandler(nullptr);
      return;
    }
    FOldShow = SetShowItemsHandler([this, Answer = *AShowItems](const QStringList& U) {
      ShownUris.push_back(U);
      return Answer;
    });
  }
  ~TLaunchRecorder() {
    SetProcessLauncher(FOldLaunch);
    SetShowItemsHandler(FOldShow);
  }
  std::vector<std::pair<QString, QStringList>> Launches;
  std::vector<QStringList> ShownUris;
  bool Starts = true;  // false: as if the program were not installed

 private:
  TProcessLauncher FOldLaunch;
  TShowItemsHandler FOldShow;
};

// Runs AAction, which opens a modal dialog, and drives that dialog with ADriver once it shows.
// The dialog is rejected afterwards if the driver left it open, so a failing test cannot hang.
inline void WithModalDialog(const std::function<void(QDialog&)>& ADriver, const std::function<void()>& AAction) {
  struct TState {
    bool Done = false;
    bool Driven = false;
    std::function<void(QDialog&)> Driver;
  };
  auto State = std::make_shared<TState>();
  State->Driver = ADriver;
  std::shared_ptr<std::function<void()>> Poll = std::make_shared<std::function<void()>>();
  *Poll = [State, Weak = std::weak_ptr<std::function<void()>>(Poll)] {
    if (State->Done) return;
    auto* D = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!D) {
      if (auto P = Weak.lock()) QTimer::singleShot(1, [P] { (*P)(); });
      return;
    }
    State->Driven = true;
    State->Done = true;
    State->Driver(*D);
    if (D->isVisible()) D->reject();
  };
  QTimer::singleShot(0, [Poll] { (*Poll)(); });
  AAction();
  State->Done = true;
  if (!State->Driven) ADD_FAILURE() << "no modal dialog was shown";
}

inline std::string Utf8(const QString& S) { return S.toStdString(); }

}  // namespace quarnel::test
