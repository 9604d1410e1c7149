// The base of the program's windows: message boxes titled with the window's caption, input
// checks that warn, list-view, combo-box and label helpers, showing a file in the file
// manager, modal showing, and files dropped from the desktop through per-control filters.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "ui/ListViewExUnit.h"
#include "ui/ShellDialogsUnit.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QListWidget;
class QEvent;
class QEventLoop;

namespace quarnel {

class TWinProcHandler;

// A filter function: true when it has handled the event (no one else sees it then).
using TCustomWndMethod = std::function<bool(QWidget* Control, TWinProcHandler* Handler, QEvent* Msg)>;

// One filter in a control's chain. Qt asks the newest filter of an object first and the older
// ones after it, then the control itself: the chain the filters form is Qt's own. Freeing the
// newest filter frees the older ones, leaving the control as it was before any filter.
class TWinProcHandler : public QObject {
 public:
  TWinProcHandler(QWidget* AControl, std::unique_ptr<TWinProcHandler> ANextHandler, TCustomWndMethod ACustomWndProc,
                  const void* ATag = nullptr);
  ~TWinProcHandler() override;

  // Runs the filter function; false lets the event go on to the older filters and the control.
  virtual bool WndProc(QEvent* Msg);
  virtual bool InheritedWndProc(QEvent* Msg);

  QWidget* Control() const { return FControl; }
  TWinProcHandler* NextHandler() const { return FNextHandler.get(); }
  // Whether this filter or an older one of the chain carries ATag.
  bool HasTag(const void* ATag) const;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QPointer<QWidget> FControl;
  QPointer<QObject> FTarget;  // where the events arrive: the viewport of a scroll area
  std::unique_ptr<TWinProcHandler> FNextHandler;
  TCustomWndMethod FCustomWndProc;
  const void* FTag;
};

// Results of a modal window.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

using TDropFileItemEvent =
    std::function<void(TObject* Sender, TListViewEx* ListView, const UnicodeString& FileName, bool& AHandled)>;
using TDropFileEvent =
    std::function<void(TObject* Sender, QLineEdit* Edit, const UnicodeString& FileName, bool& AHandled)>;
using TDropFilesEvent =
    std::function<void(TObject* Sender, QWidget* Memo, const TStringList& FileNames, bool& AHandled)>;
using TFileItemDroppedEvent =
    std::function<void(TObject* Sender, TListViewEx* ListView, const UnicodeString& FileName, int ItemIndex)>;
using TFileDroppedEvent = std::function<void(TObject* Sender, QLineEdit* Edit, const UnicodeString& FileName)>;
using TFilesDroppedEvent = std::function<void(TObject* Sender, QWidget* Memo, const TStringList& FileNames)>;

class TVForm : public QWidget, public TObject {
  Q_OBJECT
 public:
  explicit TVForm(QWidget* AOwner = nullptr);
  ~TVForm() override;

  // The font of the windows: the desktop's UI font at the largest size, at most 8 points, with
  // which the tightest captions of the layouts fit their places.
  static QFont FormFont();
  // The desktop's UI font at the largest size from AMaxPointSize down (in half points, not below
  // 6) with which every caption is at most its width in pixels.
  static QFont FittingFont(const std::vector<std::pair<QString, int>>& ACaptions, double AMaxPointSize = 8.0);

  UnicodeString Caption() const;
  void SetCaption(const UnicodeString& AValue);

  // Shows the window modally and returns when it is closed (or ModalResult is set).
  int ShowModal();
  bool Modal() const { return FModalLoop != nullptr; }
  int ModalResult() const { return FModalResult; }
  // A result other than mrNone ends a modal showing.
  void SetModalResult(int AValue);

  TNotifyEvent OnShow;

  // ---- message boxes: without a title the window's caption is the title ----
  // The four forms of each kind: text; format and arguments; title and text; title, format and
  // arguments. The arguments are always a braced list, so "title and text" (two strings) and
  // "format and arguments" can never be taken for each other.
  template <typename T>
    requires std::convertible_to<const T&, UnicodeStringView>
  void ErrorMessage(const T& AText) { ShowBox(mkError, Caption(), AText); }
  void ErrorMessage(UnicodeStringView AFormat, std::initializer_list<FormatArg> AArgs) {
    ShowBox(mkError, Caption(), Format(AFormat, AArgs));
  }
  template <typename T>
    requires std::convertible_to<const T&, UnicodeStringView>
  void ErrorMessage(UnicodeStringView ATitle, const T& AText) { ShowBox(mkError, ATitle, AText); }
  void ErrorMessage(UnicodeStringView ATitle, UnicodeStringView AFormat, std::initializer_list<FormatArg> AArgs) {
    ShowBox(mkError, ATitle, Format(AFormat, AArgs));
  }
  template <typename T>
    requires std::convertible_to<const T&, UnicodeStringView>
  void Warning(const T& AText) { ShowBox(mkWarning, Caption(), AText); }
  void Warning(UnicodeStringView AFormat, std::initializer_list<FormatArg> AArgs) {
    ShowBox(mkWarning, Caption(), Format(AFormat, AArgs));
  }
  template <typename T>
    requires std::convertible_to<const T&, UnicodeStringView>
  void Warning(UnicodeStringView ATitle, const T& AText) { ShowBox(mkWarning, ATitle, AText); }
  void Warning(UnicodeStringView ATitle, UnicodeStringView AFormat, std::initializer_list<FormatArg> AArgs) {
    ShowBox(mkWarning, ATitle, Format(AFormat, AArgs));
  }
  template <typename T>
    requires std::convertible_to<const T&, UnicodeStringView>
  void Information(const T& AText) { ShowBox(mkInformation, Caption(), AText); }
  void Information(UnicodeStringView AFormat, std::initializer_list<FormatArg> AArgs) {
    ShowBox(mkInformation, Caption(), Format(AFormat, AArgs));
  }
  template <typename T>
    requires std::convertible_to<const T&, UnicodeStringView>
  void Information(UnicodeStringView ATitle, const T& AText) { ShowBox(mkInformation, ATitle, AText); }
  void Information(UnicodeStringView ATitle, UnicodeStringView AFormat, std::initializer_list<FormatArg> AArgs) {
    ShowBox(mkInformation, ATitle, Format(AFormat, AArgs));
  }
  // True exactly when the user chose Yes.
  template <typename T>
    requires std::convertible_to<const T&, UnicodeStringView>
  bool Confirm(const T& AText) { return ShowBox(mkConfirm, Caption(), AText); }
  bool Confirm(UnicodeStringView AFormat, std::initializer_list<FormatArg> AArgs) {
    return ShowBox(mkConfirm, Caption(), Format(AFormat, AArgs));
  }
  template <typename T>
    requires std::convertible_to<const T&, UnicodeStringView>
  bool Confirm(UnicodeStringView ATitle, const T& AText) { return ShowBox(mkConfirm, ATitle, AText); }
  bool Confirm(UnicodeStringView ATitle, UnicodeStringView AFormat, std::initializer_list<FormatArg> AArgs) {
    return ShowBox(mkConfirm, ATitle, Format(AFormat, AArgs));
  }
  // Every form ends here, in the message-box handler (ShellDialogsUnit.h).
  bool ShowBox(TMessageKind AKind, UnicodeStringView ATitle, UnicodeStringView AText);

  // ---- label texts ----
  static UnicodeString FormatEdition();  // "64-Bit Edition" in a 64-bit build
  static UnicodeString FormatCopyright(int StartYear);
  static UnicodeString FormatCopyright(int StartYear, const UnicodeString& CompanyName);
  // The same with the current year given instead of read from the clock.
  static UnicodeString FormatCopyrightIn(int StartYear, int CurrentYear);
  static UnicodeString FormatAppTitleVersion(const UnicodeString& AppTitle, const UnicodeString& AppVersion,
                                             bool NoDebugInfo);

  // ---- shell and paths ----
  static void ExploreToFile(const UnicodeString& FileName) { quarnel::ExploreToFile(FileName); }
  static UnicodeString BuildFilePath(const UnicodeString& ADir, const UnicodeString& AFileName);

  // ---- input checks: true when acceptable, else a warning and false ----
  bool CheckIf(bool AExpression, const UnicodeString& AName);
  bool CheckNotEmpty(const UnicodeString& AValue, const UnicodeString& AName);
  bool CheckExpr(bool AExpr, const UnicodeString& AWarning);
  bool CheckStrToInt(const UnicodeString& AValue, const UnicodeString& AName);
  bool CheckStrToInt(const UnicodeString& AValue, const UnicodeString& AName, int32_t AMin);
  bool CheckStrToInt(const UnicodeString& AValue, const UnicodeString& AName, int32_t AMin, int32_t AMax);
  bool CheckListNotEmpty(const TStringList& List, const UnicodeString& AName, bool ANotEmptyLines);
  bool CheckListItemNotExists(TListViewEx* ListView, int ItemIndex, const UnicodeString& ACaption, bool Insensitive,
                              const UnicodeString& AName);
  bool CheckListItemsChecked(TListViewEx* ListView, const UnicodeString& AWarning);
  void WarnPleaseEnter(const UnicodeString& AEnterValues);
  void WarnPleaseEnter(const UnicodeString& ATitle, const UnicodeString& AEnterValues);

  // ---- list views (rows kept by the view; positions from 0, -1 for none) ----
  void ListViewChange(TObject* Sender, int ItemIndex, TItemChange Change);
  static int AddListItem(TListViewEx* ListView, const std::vector<UnicodeString>& AValues);
  static void UpdateSelected(TListViewEx* ListView, const std::vector<UnicodeString>& AValues);
  static int FindListItem(TListViewEx* ListView, const UnicodeString& ACaption, bool Insensitive);
  bool DeleteSelected(TListViewEx* ListView, const UnicodeString& AConfirmTitle);
  static void FillCheckedListView(TListViewEx* ListView, TStringList& ACheckedItems, const TStringList& AAllItems);
  static void GetAllListItems(TListViewEx* ListView, TStringList& AAllItems);
  static void GetCheckedListItems(TListViewEx* ListView, TStringList& ACheckedItems);
  static void DeleteAllListItems(TListViewEx* ListView);
  static void DeleteCheckedListItems(TListViewEx* ListView);
  static void CheckAllListItems(TListViewEx* ListView);
  static void UnCheckAllListItems(TListViewEx* ListView);
  static void SelectAllListItems(TListViewEx* ListView);
  static void UnSelectAllListItems(TListViewEx* ListView);
  static int CheckedCount(TListViewEx* ListView);
  static int CheckedCount(QListWidget* ListBox);
  void ListViewSelectItem(TListViewEx* ListView, int& SelectedItemIndex, int ItemIndex, bool Selected);

  // ---- list-view persistence in Name=Value lines ----
  void SaveListView(TListViewEx* ListView, TStringList& lst, const UnicodeString& AName);
  void LoadListView(TListViewEx* ListView, TStringList& lst, const UnicodeString& AName);
  static UnicodeString EncodeValue(const UnicodeString& S);
  static UnicodeString DecodeValue(const UnicodeString& S);

  // ---- combo boxes and other controls ----
  static bool SetComboText(QComboBox* ComboBox, const UnicodeString& Text);
  static bool SetComboIndex(QComboBox* ComboBox, int Index);
  static void EnableControls(bool AEnabled, std::initializer_list<QWidget*> AControls);

  // ---- files dropped from the desktop ----
  // Lets Control (a list view, a line edit or a plain-text memo) take dropped files.
  void EnableDroppingFile(QWidget* Control);
  // Installs a new filter on Control in front of the ones it has; returns it (owned here).
  TWinProcHandler* SubClass(QWidget* Control, TCustomWndMethod CustomWndProc, const void* ATag = nullptr);
  // The drop filter: hands the dropped local files to the Do* operations below.
  bool HandleDropFiles(QWidget* Control, TWinProcHandler* Handler, QEvent* Msg);

  TDropFileItemEvent OnDropFileItem;
  TDropFileEvent OnDropFile;
  TDropFilesEvent OnDropFiles;
  TFileItemDroppedEvent OnFileItemDropped;
  TFileDroppedEvent OnFileDropped;
  TFilesDroppedEvent OnFilesDropped;

 protected:
  virtual void DoDropFileItem(TListViewEx* ListView, const UnicodeString& FileName);
  virtual void DoDropFile(QLineEdit* Edit, const UnicodeString& FileName);
  virtual void DoDropFiles(QWidget* Memo, const TStringList& FileNames);
  virtual void DoFileItemDropped(TListViewEx* ListView, const UnicodeString& FileName, int ItemIndex);
  virtual void DoFileDropped(QLineEdit* Edit, const UnicodeString& FileName);
  virtual void DoFilesDropped(QWidget* Memo, const TStringList& FileNames);
  // Installs the drop filters of the registered controls, then OnShow.
  virtual void DoShow();

  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  std::vector<std::unique_ptr<TWinProcHandler>> fSubClassedCtrls;  // newest filter of each control
  std::vector<QPointer<QWidget>> fDropFileCtrls;
  QEventLoop* FModalLoop = nullptr;
  int FModalResult = mrNone;

  void InstallDropFilter(QWidget* Control);
  void EndModal();
};

}  // namespace quarnel
