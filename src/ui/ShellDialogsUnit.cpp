/*
 * Shows message boxes and file dialogs, starts programs and asks the file manager to show a file.
 * Each entry point first looks in its handler slot and uses the built-in way, through Qt or the
 * session bus, when the slot is empty. ExploreToFile turns a name into a file URI and hands it to
 * DBusShowItems; OpenFoldersOf is the way back, used at once when nothing could be asked and later
 * when the answer is a failure. That fallback and OpenDocument both start xdg-open through
 * LaunchProcess, so a replaced launcher sees them too.
 */
#include "ui/ShellDialogsUnit.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>
#include <utility>

#ifdef QUARNEL_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#else
#include <QTimer>
#endif

#include "ui/QtStrings.h"

namespace quarnel {

namespace {

// Serves as both the service and the interface name of the ShowItems call.
const QString FileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString FileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

bool QtMessageBox(QWidget* AOwner, TMessageKind AKind, const UnicodeString& ATitle, const UnicodeString& AText) {
  QMessageBox Box(AOwner);
  Box.setWindowTitle(QStr(ATitle));
  // File names and the like are shown as they are, never read as markup.
  Box.setTextFormat(Qt::PlainText);
  Box.setText(QStr(AText));
  switch (AKind) {
    case mkError: Box.setIcon(QMessageBox::Critical); break;
    case mkWarning: Box.setIcon(QMessageBox::Warning); break;
    case mkInformation: Box.setIcon(QMessageBox::Information); break;
    case mkConfirm: Box.setIcon(QMessageBox::Question); break;
  }
  if (AKind == mkConfirm) {
    Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // A question may destroy something: Return answers No.
    Box.setDefaultButton(QMessageBox::No);
    // Closing the question by Escape or the window frame also answers No.
    Box.setEscapeButton(QMessageBox::No);
  } else {
    Box.setStandardButtons(QMessageBox::Ok);
  }
  const int Result = Box.exec();
  // A box with OK alone answers true however it is closed, because Qt takes a single button as the
  // escape button.
  return Result == QMessageBox::Ok || Result == QMessageBox::Yes;
}

bool QtFileDialog(QWidget* AOwner, TFileDialogRequest& R) {
  QFileDialog Dialog(AOwner, QStr(R.Title), QStr(R.InitialDir));
  // Folder outranks Kind: even a save request picks an existing folder in open mode.
  Dialog.setAcceptMode(R.Kind == fdOpen || R.Folder ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  Dialog.setFileMode(R.Folder                                ? QFileDialog::Directory
                     : R.Kind == fdOpen && R.FileMustExist ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
  if (R.Folder) Dialog.setOption(QFileDialog::ShowDirsOnly);
  if (R.Kind == fdSave && !R.OverwritePrompt) Dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // The list keeps the order of the pairs in R.Filter, which lets FilterIndex address it directly.
  const QStringList Filters = QtFileDialogFilter(R.Filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  if (!Filters.isEmpty()) {
    Dialog.setNameFilters(Filters);
    if (R.FilterIndex >= 1 && R.FilterIndex <= Filters.size()) Dialog.selectNameFilter(Filters[R.FilterIndex - 1]);
  }
  if (!R.DefaultExt.empty()) Dialog.setDefaultSuffix(QStr(R.DefaultExt));
  if (!R.FileName.empty()) Dialog.selectFile(QStr(R.FileName));
  // A cancelled dialog leaves the request as it was.
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
  R.FileName = UStr(Dialog.selectedFiles().first());
  // The place in the list becomes 1-based again: the second filter is found at 1 and stored as 2.
  // Without filters the result is -1 and FilterIndex stays.
  const int Chosen = static_cast<int>(Filters.indexOf(Dialog.selectedNameFilter()));
  if (Chosen >= 0) R.FilterIndex = Chosen + 1;
  return true;
}

bool DetachedLaunch(const QString& AProgram, const QStringList& AArguments) {
  return QProcess::startDetached(AProgram, AArguments);
}

void OpenFoldersOf(const QStringList& AUris, const TCannotOpenHandler& OnCannotOpen) {
  for (const QString& Uri : AUris) {
    const QString Folder = QFileInfo(QUrl(Uri).toLocalFile()).absolutePath();
    if (!Folder.isEmpty() && !LaunchProcess(QStringLiteral("xdg-open"), {Folder}) && OnCannotOpen) OnCannotOpen(Folder);
  }
}

// The answer to ShowItems comes later, to the window thread's event loop: nothing here waits for
// the bus or for a file manager that is slow to start. The bus starts an activatable file manager
// by itself; a call that fails (none offers ShowItems, a time-out, no bus after all) opens the
// folders instead.
constexpr int ShowItemsTimeout = 15000;

// True means that the question is on its way, not that a file was shown. From then on a failure is
// handled here, so the caller must not open the folders as well.
bool DBusShowItems(const QStringList& AUris, const TCannotOpenHandler& OnCannotOpen) {
#ifdef QUARNEL_HAVE_QTDBUS
  QDBusConnection Bus = QDBusConnection::sessionBus();
  // Nothing was sent, so the caller opens the folders itself.
  if (!Bus.isConnected()) return false;
  QDBusMessage Call =
      QDBusMessage::createMethodCall(FileManagerService, FileManagerPath, FileManagerService, QStringLiteral("ShowItems"));
  // ShowItems takes an array of strings and one more string; both must be sent for the signature
  // to match.
  Call << AUris << QString();
  // The application owns the watcher, as this function returns before the answer comes. For the
  // same reason the lambda holds copies of the URIs and the handler.
  auto* Watcher = new QDBusPendingCallWatcher(Bus.asyncCall(Call, ShowItemsTimeout), QCoreApplication::instance());
  QObject::connect(Watcher, &QDBusPendingCallWatcher::finished, [AUris, OnCannotOpen](QDBusPendingCallWatcher* W) {
    if (W->isError()) OpenFoldersOf(AUris, OnCannotOpen);
    // Deleted later, because the watcher is still emitting its signal here.
    W->deleteLater();
  });
  return true;
#else
  // dbus-send takes the array as comma-separated values: a comma inside a URI is encoded.
  QStringList Encoded;
  // Uri is a copy, so AUris keeps its form for the fallback: "a,b.csv" is sent as "a%2Cb.csv".
  for (QString Uri : AUris) Encoded.append(Uri.replace(QLatin1Char(','), QStringLiteral("%2C")));
  auto* P = new QProcess(QCoreApplication::instance());
  const auto Finish = [P, AUris, OnCannotOpen](bool Shown) {
    if (!Shown) OpenFoldersOf(AUris, OnCannotOpen);
    P->deleteLater();
  };
  QObject::connect(P, &QProcess::finished, [Finish](int ExitCode, QProcess::ExitStatus Status) {
    Finish(Status == QProcess::NormalExit && ExitCode == 0);
  });
  // A crash or a kill also reports an error, but finished follows it; handling only a failed start
  // keeps Finish to one run.
  QObject::connect(P, &QProcess::errorOccurred, [Finish](QProcess::ProcessError Error) {
    if (Error == QProcess::FailedToStart) Finish(false);  // no finished signal follows
  });
  // P is the timer's context, so the timer does nothing if P is deleted first.
  QTimer::singleShot(ShowItemsTimeout, P, [P] { P->kill(); });  // finished follows, as a failure
  // Started after the connections, so that an early failure is not missed.
  P->start(QStringLiteral("dbus-send"),
           {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + FileManagerService,
            QStringLiteral("--type=method_call"), FileManagerPath, FileManagerService + QStringLiteral(".ShowItems"),
            QStringLiteral("array:string:") + Encoded.join(QLatin1Char(',')), QStringLiteral("string:")});
  return true;
#endif
}

// This slot and the three below are built on first use, so a handler can be installed even while
// other globals are still being set up.
TMessageBoxHandler& MessageBoxHandler() {
  static TMessageBoxHandler H;
  return H;
}
TFileDialogHandler& FileDialogHandler() {
  static TFileDialogHandler H;
  return H;
}
TProcessLauncher& ProcessLauncher() {
  static TProcessLauncher H;
  return H;
}
TShowItemsHandler& ShowItemsHandler() {
  static TShowItemsHandler H;
  return H;
}

}  // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler AHandler) {
  // Handing back the old handler lets a caller put it back afterwards.
  return std::exchange(MessageBoxHandler(), std::move(AHandler));
}

bool ShowMessageBox(QWidget* AOwner, TMessageKind AKind, const UnicodeString& ATitle, const UnicodeString& AText) {
  // Calls a copy, so a handler may install another one while it runs without destroying itself.
  if (const TMessageBoxHandler H = MessageBoxHandler()) return H(AOwner, AKind, ATitle, AText);
  return QtMessageBox(AOwner, AKind, ATitle, AText);
}

TFileDialogHandler SetFileDialogHandler(TFileDialogHandler AHandler) {
  return std::exchange(FileDialogHandler(), std::move(AHandler));
}

bool ExecuteFileDialog(QWidget* AOwner, TFileDialogRequest& ARequest) {
  if (const TFileDialogHandler H = FileDialogHandler()) return H(AOwner, ARequest);
  return QtFileDialog(AOwner, ARequest);
}

QString QtFileDialogFilter(const UnicodeString& AFilter) {
  const QStringList Parts = QStr(AFilter).split(QLatin1Char('|'));
  QStringList Out;
  // A last part without patterns is dropped, and an empty filter gives an empty result.
  for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
    QString Description = Parts[I].trimmed();
    // Qt reads the patterns from the parentheses of the description: put ours there.
    const qsizetype Open = Description.lastIndexOf(QLatin1Char('('));
    // "CSV files (*.csv)" becomes "CSV files" before the real patterns are added. A description
    // that is nothing but parentheses is kept.
    if (Open > 0 && Description.endsWith(QLatin1Char(')'))) Description = Description.left(Open).trimmed();
    // "*.csv;*.txt" ends up as "*.csv *.txt", since Qt separates patterns by spaces.
    QStringList Patterns = Parts[I + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& P : Patterns) {
      P = P.trimmed();
      if (P == QStringLiteral("*.*")) P = QStringLiteral("*");  // names without a dot are files too
    }
    Out.append(Description + QStringLiteral(" (") + Patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
  }
  return Out.join(QStringLiteral(";;"));
}

TProcessLauncher SetProcessLauncher(TProcessLauncher AHandler) {
  return std::exchange(ProcessLauncher(), std::move(AHandler));
}

bool LaunchProcess(const QString& AProgram, const QStringList& AArguments) {
  if (const TProcessLauncher H = ProcessLauncher()) return H(AProgram, AArguments);
  return DetachedLaunch(AProgram, AArguments);
}

TShowItemsHandler SetShowItemsHandler(TShowItemsHandler AHandler) {
  return std::exchange(ShowItemsHandler(), std::move(AHandler));
}

void ExploreToFile(const UnicodeString& AFileName, TCannotOpenHandler OnCannotOpen) {
  if (AFileName.empty()) return;
  // Absolute, so the name can never be taken for an option of the program it is given to.
  const QString Path = QFileInfo(QStr(AFileName)).absoluteFilePath();
  // The encoded form is plain ASCII, with a space as %20, so reading it as Latin-1 loses nothing.
  const QStringList Uris{QString::fromLatin1(QUrl::fromLocalFile(Path).toEncoded())};
  const TShowItemsHandler H = ShowItemsHandler();
  // An installed handler gets only the URIs; if it returns true, no folder is opened and
  // OnCannotOpen is not called.
  if (H ? H(Uris) : DBusShowItems(Uris, OnCannotOpen)) return;
  OpenFoldersOf(Uris, OnCannotOpen);
}

bool OpenDocument(const UnicodeString& AUrlOrFileName) {
  // Having nothing to open counts as success.
  if (AUrlOrFileName.empty()) return true;
  QString Target = QStr(AUrlOrFileName);
  // A scheme of two or more letters, as in "https:", leaves the target alone. "notes.txt" has
  // none, and a single letter before a colon is taken as part of a file name.
  const QUrl Url(Target);
  // A plain name becomes absolute: "-x" would otherwise read as an option.
  if (Url.scheme().size() < 2) Target = QFileInfo(Target).absoluteFilePath();
  return LaunchProcess(QStringLiteral("xdg-open"), {Target});
}

}  // namespace quarnel
