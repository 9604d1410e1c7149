// The window layer's ways out to the user and the desktop: message boxes, file dialogs,
// starting programs and asking the file manager to show a file. Each goes through one
// replaceable handler, so tests answer the dialogs and capture the programs instead.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/UnicodeString.h"

class QWidget;

namespace quarnel {

// ---- message boxes ----

enum TMessageKind {
  mkError,        // error icon, OK
  mkWarning,      // warning icon, OK
  mkInformation,  // information icon, OK
  mkConfirm,      // question icon, Yes and No
};

// Shows one modal message box and answers true for OK or Yes, false for No or a closed box.
using TMessageBoxHandler = std::function<bool(QWidget* AOwner, TMessageKind AKind, const UnicodeString& ATitle,
                                              const UnicodeString& AText)>;
// Installs AHandler (an empty one brings back the Qt message box) and returns the previous one.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler AHandler);
bool ShowMessageBox(QWidget* AOwner, TMessageKind AKind, const UnicodeString& ATitle, const UnicodeString& AText);

// ---- file dialogs ----

enum TFileDialogKind { fdOpen, fdSave };

struct TFileDialogRequest {
  TFileDialogKind Kind = fdOpen;
  UnicodeString Title;
  // Pairs of description and patterns, separated by "|": "CSV files (*.csv)|*.csv|All files (*.*)|*.*".
  UnicodeString Filter;
  int FilterIndex = 1;       // 1-based choice of Filter; updated from the dialog
  UnicodeString DefaultExt;  // without the dot; appended to a name typed without extension
  UnicodeString FileName;    // the proposed name; the chosen one on return
  UnicodeString InitialDir;
  bool FileMustExist = true;    // open dialogs
  bool Folder = false;          // a folder is chosen, not a file
  bool OverwritePrompt = true;  // save dialogs
};

// Runs one modal file dialog; true with ARequest.FileName set when the user chose a file.
using TFileDialogHandler = std::function<bool(QWidget* AOwner, TFileDialogRequest& ARequest)>;
TFileDialogHandler SetFileDialogHandler(TFileDialogHandler AHandler);
bool ExecuteFileDialog(QWidget* AOwner, TFileDialogRequest& ARequest);
// "CSV files (*.csv)|*.csv|All files (*.*)|*.*" in Qt's form: "CSV files (*.csv);;All files (*)".
QString QtFileDialogFilter(const UnicodeString& AFilter);

// ---- programs and the file manager ----

// Starts AProgram detached with exactly these arguments: an argument vector, never a command
// line for a shell, so no file name can turn into a command. True when it started.
using TProcessLauncher = std::function<bool(const QString& AProgram, const QStringList& AArguments)>;
TProcessLauncher SetProcessLauncher(TProcessLauncher AHandler);
bool LaunchProcess(const QString& AProgram, const QStringList& AArguments);

// Asks the desktop's file manager to show these file URIs selected (the freedesktop call
// org.freedesktop.FileManager1.ShowItems) and returns at once: false when there is no session bus
// to ask; the answer comes later to the event loop, and a call that fails then (no file manager
// offers it, a time-out) opens the folders by itself.
using TShowItemsHandler = std::function<bool(const QStringList& AUris)>;
TShowItemsHandler SetShowItemsHandler(TShowItemsHandler AHandler);

// Told what could not be opened because xdg-open cannot be started (it is missing).
using TCannotOpenHandler = std::function<void(const QString& AWhat)>;

// Shows AFileName selected in the file manager; without one that offers it, opens its folder
// with xdg-open, and tells OnCannotOpen (maybe later, from the event loop) when that cannot start.
// A relative name counts from the current folder. Nothing for an empty name; whether the file
// exists is not tested.
void ExploreToFile(const UnicodeString& AFileName, TCannotOpenHandler OnCannotOpen = nullptr);
// Opens a web address or a document with the desktop's default program (xdg-open); false when
// xdg-open cannot be started.
bool OpenDocument(const UnicodeString& AUrlOrFileName);

}  // namespace quarnel
