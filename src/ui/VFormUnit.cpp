/*
 * Gives windows modal showing, input checks with warnings, list-view editing and saving, and
 * handling of files dropped from the desktop. A modal showing runs a local event loop; setting a
 * result, closing or hiding the form ends that loop, and ShowModal then returns the stored result.
 * Drops arrive through event filters chained per control: a control registered while the form is
 * hidden gets its filter at the next showing, one registered later gets it at once. The filter
 * hands file names to methods that ask a handler first and do the default action if it declines.
 */
#include "ui/VFormUnit.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDropEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QUrl>
#include <algorithm>

#include "platform/FileOps.h"
#include "ui/QtStrings.h"
#include "ui/ResStrings.h"

namespace quarnel {

namespace {

// Marks the drop filter in a control's chain, so that showing a window again adds no second one.
const char DropFilterTag = 0;

// Qt delivers a scroll area's mouse and drag events to its viewport, so a filter on the area
// itself would miss them.
QObject* EventTarget(QWidget* AControl) {
  if (auto* Area = qobject_cast<QAbstractScrollArea*>(AControl)) return Area->viewport();
  return AControl;
}

// An empty result means "not a file drop": null data, plain text and URLs that are not local
// files, such as web links, all end up there.
std::vector<UnicodeString> DroppedLocalFiles(const QMimeData* AData) {
  std::vector<UnicodeString> Names;
  if (!AData || !AData->hasUrls()) return Names;
  for (const QUrl& Url : AData->urls())
    if (Url.isLocalFile()) Names.push_back(UStr(Url.toLocalFile()));
  return Names;
}

// Writes Name=Value whatever Value is (the list's SetValue deletes the entry for an empty one).
void PutValue(TStringList& AList, const UnicodeString& AName, const UnicodeString& AValue) {
  const UnicodeString Line = AName + AList.NameValueSeparator() + AValue;
  const int I = AList.IndexOfName(AName);
  if (I >= 0)
    AList.Put(I, Line);
  else
    AList.Add(Line);
}

// Key("Files", 2, 0) gives "Files[2][0]". SaveListView and LoadListView both build their names
// here, so a change of form makes lists saved earlier unreadable.
UnicodeString Key(const UnicodeString& AName, int I, int J) {
  return AName + u"[" + IntToStr(I) + u"][" + IntToStr(J) + u"]";
}

}  // namespace

// ---- TWinProcHandler ----

TWinProcHandler::TWinProcHandler(QWidget* AControl, std::unique_ptr<TWinProcHandler> ANextHandler,
                                 TCustomWndMethod ACustomWndProc, const void* ATag)
    : FControl(AControl),
      FTarget(EventTarget(AControl)),
      FNextHandler(std::move(ANextHandler)),
      FCustomWndProc(std::move(ACustomWndProc)),
      FTag(ATag) {
  // Qt asks the filter installed last first, so the newest handler of a control sees an event
  // before the older ones.
  if (FTarget) FTarget->installEventFilter(this);
}

TWinProcHandler::~TWinProcHandler() {
  if (FTarget) FTarget->removeEventFilter(this);
  FNextHandler.reset();  // the older filters come off after this one
}

bool TWinProcHandler::WndProc(QEvent* Msg) {
  // True consumes the event: neither the older filters nor the control see it. The method gets
  // this handler as its second argument, so it can call back into it.
  if (FCustomWndProc && FControl && FCustomWndProc(FControl, this, Msg)) return true;
  return InheritedWndProc(Msg);
}

// Returning false is how the event moves on. Qt then offers it to the filters installed earlier
// and at last to the control, so the chain needs no explicit call to FNextHandler.
bool TWinProcHandler::InheritedWndProc(QEvent*) { return false; }

bool TWinProcHandler::HasTag(const void* ATag) const {
  // Walks from this handler to the oldest one, so ask the newest handler of a control to cover its
  // whole chain.
  for (const TWinProcHandler* H = this; H; H = H->FNextHandler.get())
    if (H->FTag == ATag) return true;
  return false;
}

bool TWinProcHandler::eventFilter(QObject*, QEvent* Event) { return WndProc(Event); }

// ---- TVForm: lifecycle and modal showing ----

TVForm::TVForm(QWidget* AOwner) : QWidget(AOwner, Qt::Window) { setFont(FormFont()); }

TVForm::~TVForm() {
  // The handlers go first, while the form's child controls still exist; QWidget's destructor
  // deletes those after this body has run.
  fSubClassedCtrls.clear();
  fDropFileCtrls.clear();
}

// Computed once, on the first call, from the application font of that moment; a later change of
// that font has no effect here.
QFont TVForm::FormFont() {
  // The layouts were drawn for Tahoma 8 pt; these captions sit closest to their neighbours
  // (the viewer's panel leaves 88 and 91 pixels, less a small gap).
  static const QFont Font = FittingFont({{QStringLiteral("Max. View Rows:"), 86}, {QStringLiteral("Read Time (sec.):"), 89}});
  return Font;
}

// Steps down by half a point until each caption fits its width in pixels: from 8 it tries 8, 7.5,
// 7 and 6.5, then returns 6 unmeasured. That floor ends the loop even when no size fits. An empty
// caption list accepts the first size.
QFont TVForm::FittingFont(const std::vector<std::pair<QString, int>>& ACaptions, double AMaxPointSize) {
  QFont F = QApplication::font();
  for (double Size = AMaxPointSize;; Size -= 0.5) {
    F.setPointSizeF(Size);
    if (Size <= 6.0) return F;
    const QFontMetrics Metrics(F);
    bool Fits = true;
    for (const auto& [Caption, Width] : ACaptions) Fits = Fits && Metrics.horizontalAdvance(Caption) <= Width;
    if (Fits) return F;
  }
}

UnicodeString TVForm::Caption() const { return UStr(windowTitle()); }
void TVForm::SetCaption(const UnicodeString& AValue) { setWindowTitle(QStr(AValue)); }

int TVForm::ShowModal() {
  // A second call while the form is already showing modally is refused, as it would overwrite
  // FModalLoop and leave the outer loop with nothing to end it.
  if (FModalLoop) return mrNone;
  if (isVisible()) hide();  // modality can only change while hidden
  // Reset after the hide and before the show, so a result left from the previous showing cannot
  // end this one.
  FModalResult = mrNone;
  setWindowModality(Qt::ApplicationModal);
  QEventLoop Loop;
  FModalLoop = &Loop;
  // Handlers run during show() and inside the loop may delete the form; this pointer then turns
  // null.
  QPointer<TVForm> Alive(this);
  show();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {  // it has no stacking
    raise();
    activateWindow();
  }
  // An OnShow handler may already have set a result or hidden the form. A quit() sent before
  // exec() has no effect, so entering the loop then would wait for an end that has already passed.
  if (Alive && FModalResult == mrNone && isVisible()) Loop.exec(QEventLoop::DialogExec);
  // With the form gone its members must not be touched, so the answer comes from no field.
  if (!Alive) return mrCancel;
  // Cleared before hide(), so that hideEvent does not take this hide for the user leaving the
  // dialog. Loop also lives on this stack frame, and the pointer must not outlast it.
  FModalLoop = nullptr;
  if (FModalResult == mrNone) FModalResult = mrCancel;
  hide();
  setWindowModality(Qt::NonModal);
  return FModalResult;
}

void TVForm::SetModalResult(int AValue) {
  FModalResult = AValue;
  // mrNone is stored without ending the loop, so a handler can withdraw a result and keep the
  // dialog open.
  if (AValue != mrNone) EndModal();
}

void TVForm::EndModal() {
  if (FModalLoop) FModalLoop->quit();
}

void TVForm::closeEvent(QCloseEvent* Event) {
  QWidget::closeEvent(Event);
  // An ignored close leaves the dialog running. A result set earlier survives; a close without one
  // counts as mrCancel.
  if (Event->isAccepted() && FModalLoop) {
    if (FModalResult == mrNone) FModalResult = mrCancel;
    EndModal();
  }
}

void TVForm::hideEvent(QHideEvent* Event) {
  QWidget::hideEvent(Event);
  // Spontaneous hides come from the window system, for example on minimising, and must not end the
  // dialog. A hide() from the program does end it, otherwise the loop would run on with no window.
  if (FModalLoop && !Event->spontaneous()) {
    if (FModalResult == mrNone) FModalResult = mrCancel;
    EndModal();
  }
}

void TVForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Restoring a minimised window also sends a show event, a spontaneous one; the test keeps OnShow
  // from running again then.
  if (!Event->spontaneous()) DoShow();
}

void TVForm::DoShow() {
  // Runs at each showing; InstallDropFilter recognises controls that already have the filter.
  for (const QPointer<QWidget>& C : fDropFileCtrls)
    if (C) InstallDropFilter(C);
  if (OnShow) OnShow(this);
}

// ---- message boxes ----

bool TVForm::ShowBox(TMessageKind AKind, UnicodeStringView ATitle, UnicodeStringView AText) {
  return ShowMessageBox(this, AKind, UnicodeString(ATitle), UnicodeString(AText));
}

// ---- label texts ----

UnicodeString TVForm::FormatEdition() { return Format(SBitEdition, {static_cast<int64_t>(sizeof(void*) * 8)}); }

// The end year is passed as its distance from 2000: 2015 and 2024 give the arguments 2015 and 24.
// A start year equal to or after the current one is printed alone.
UnicodeString TVForm::FormatCopyrightIn(int StartYear, int CurrentYear) {
  if (StartYear < CurrentYear) return Format(SCopyrightYears, {StartYear, CurrentYear - 2000});
  return Format(SCopyrightYear, {StartYear});
}

UnicodeString TVForm::FormatCopyright(int StartYear) {
  return FormatCopyrightIn(StartYear, QDate::currentDate().year());
}

UnicodeString TVForm::FormatCopyright(int StartYear, const UnicodeString& CompanyName) {
  return FormatCopyright(StartYear) + u" " + CompanyName;
}

UnicodeString TVForm::FormatAppTitleVersion(const UnicodeString& AppTitle, const UnicodeString& AppVersion,
                                            bool NoDebugInfo) {
  UnicodeString R = AppTitle + u" " + AppVersion;
  // The loop stops one short of ParamCount(), so that ParamStr(I + 1) exists; an -applabel in last
  // place, without a value, is ignored. The first label found wins.
  if (!NoDebugInfo)
    for (int I = 1; I < ParamCount(); ++I)
      if (ParamStr(I) == u"-applabel") {
        R += u" " + ParamStr(I + 1);
        break;
      }
  return R;
}

UnicodeString TVForm::BuildFilePath(const UnicodeString& ADir, const UnicodeString& AFileName) {
  // Without a directory the name stays relative; a leading delimiter would turn it into a path
  // from the root. ADir is expected without a trailing delimiter, as one is added regardless.
  if (ADir.empty()) return AFileName;
  return ADir + PathDelim + AFileName;
}

// ---- input checks ----

bool TVForm::CheckIf(bool AExpression, const UnicodeString& AName) {
  if (!AExpression) Warning(SPleaseEnter, {AName});
  return AExpression;
}

bool TVForm::CheckNotEmpty(const UnicodeString& AValue, const UnicodeString& AName) {
  return CheckIf(!AValue.empty(), AName);
}

// An empty AWarning makes the check fail silently, leaving the caller to tell the user.
bool TVForm::CheckExpr(bool AExpr, const UnicodeString& AWarning) {
  if (!AExpr && !AWarning.empty()) Warning(AWarning);
  return AExpr;
}

bool TVForm::CheckStrToInt(const UnicodeString& AValue, const UnicodeString& AName) {
  int32_t V;
  return CheckIf(TryStrToInt(AValue, V), AName);
}

// The limit becomes part of the name in the warning: "Rows" with AMin 1 is reported as "Rows (>=
// 1)". V is read only after a successful conversion, because && stops at the first failure.
bool TVForm::CheckStrToInt(const UnicodeString& AValue, const UnicodeString& AName, int32_t AMin) {
  int32_t V;
  return CheckIf(TryStrToInt(AValue, V) && V >= AMin, AName + u" (>= " + IntToStr(AMin) + u")");
}

bool TVForm::CheckStrToInt(const UnicodeString& AValue, const UnicodeString& AName, int32_t AMin, int32_t AMax) {
  int32_t V;
  return CheckIf(TryStrToInt(AValue, V) && V >= AMin && V <= AMax,
                 AName + u" (>= " + IntToStr(AMin) + u", <= " + IntToStr(AMax) + u")");
}

// A list of two empty lines passes without ANotEmptyLines and fails with it; one non-empty line is
// enough then.
bool TVForm::CheckListNotEmpty(const TStringList& List, const UnicodeString& AName, bool ANotEmptyLines) {
  bool Ok = List.Count() > 0;
  if (Ok && ANotEmptyLines) {
    Ok = false;
    for (int I = 0; I < List.Count() && !Ok; ++I) Ok = !List[I].empty();
  }
  return CheckIf(Ok, AName);
}

bool TVForm::CheckListItemNotExists(TListViewEx* ListView, int ItemIndex, const UnicodeString& ACaption,
                                    bool Insensitive, const UnicodeString& AName) {
  const int Found = FindListItem(ListView, ACaption, Insensitive);
  // ItemIndex is the row being edited, which may keep its own caption. With -1, for a new item,
  // any match counts as a duplicate.
  if (Found < 0 || Found == ItemIndex) return true;
  Warning(SItemAlreadyExists, {AName, ACaption});
  return false;
}

bool TVForm::CheckListItemsChecked(TListViewEx* ListView, const UnicodeString& AWarning) {
  return CheckExpr(CheckedCount(ListView) > 0, AWarning);
}

void TVForm::WarnPleaseEnter(const UnicodeString& AEnterValues) { Warning(SPleaseEnter, {AEnterValues}); }

void TVForm::WarnPleaseEnter(const UnicodeString& ATitle, const UnicodeString& AEnterValues) {
  Warning(ATitle, SPleaseEnter, {AEnterValues});
}

// ---- list views ----

void TVForm::ListViewChange(TObject* Sender, int ItemIndex, TItemChange) {
  if (ItemIndex < 0) return;
  if (auto* View = dynamic_cast<TListViewEx*>(Sender)) View->InvalidateRow(ItemIndex);
}

int TVForm::AddListItem(TListViewEx* ListView, const std::vector<UnicodeString>& AValues) {
  if (AValues.empty()) return -1;
  ListView->BeginUpdate();
  const int I = ListView->AddItem(AValues[0]);
  if (I < 0) {
    // The early return has to close the update opened above, or the two calls would be unbalanced.
    ListView->EndUpdate();
    return -1;
  }
  TListItem& Item = ListView->StoredItem(I);
  // Fills one sub-item per further column: with four columns and two values the row gets its
  // caption, one text and two empty ones. Values beyond the last column are dropped.
  for (int J = 1; J < ListView->ColumnCount(); ++J)
    Item.SubItems.push_back(static_cast<size_t>(J) < AValues.size() ? AValues[static_cast<size_t>(J)] : UnicodeString());
  // The item was changed in place through a reference, so the view has to be told.
  ListView->StoredItemChanged(I);
  ListView->EndUpdate();
  ListView->SetItemIndex(I);
  return I;
}

// Columns without a new value keep their text, unlike in AddListItem, which blanks them. Nothing
// happens without values, without a selected row or when the view has an OnData handler.
void TVForm::UpdateSelected(TListViewEx* ListView, const std::vector<UnicodeString>& AValues) {
  const int Sel = ListView->Selected();
  if (AValues.empty() || Sel < 0 || ListView->OnData) return;
  TListItem& Item = ListView->StoredItem(Sel);
  Item.Caption = AValues[0];
  for (int J = 1; J < ListView->ColumnCount(); ++J) {
    const size_t Sub = static_cast<size_t>(J - 1);
    if (static_cast<size_t>(J) < AValues.size()) {
      // Sub-items may be fewer than the columns: writing column 3 to a row holding one sub-item
      // first grows it to three.
      if (Item.SubItems.size() <= Sub) Item.SubItems.resize(Sub + 1);
      Item.SubItems[Sub] = AValues[static_cast<size_t>(J)];
    } else if (Item.SubItems.size() <= Sub) {
      Item.SubItems.resize(Sub + 1);
    }
  }
  ListView->StoredItemChanged(Sel);
}

// Returns the first match, or -1. The wanted text is lowercased once, ahead of the scan.
int TVForm::FindListItem(TListViewEx* ListView, const UnicodeString& ACaption, bool Insensitive) {
  const UnicodeString Wanted = Insensitive ? AnsiLowerCase(ACaption) : ACaption;
  for (int I = 0; I < ListView->ItemCount(); ++I) {
    const UnicodeString C = ListView->ItemCaption(I);
    if ((Insensitive ? AnsiLowerCase(C) : C) == Wanted) return I;
  }
  return -1;
}

bool TVForm::DeleteSelected(TListViewEx* ListView, const UnicodeString& AConfirmTitle) {
  const int Sel = ListView->Selected();
  if (Sel < 0) return false;
  if (!Confirm(AConfirmTitle, SDeleteItemConfirm, {ListView->ItemCaption(Sel)})) return false;
  // Rows first, deletions after: the view moves its selection while rows go.
  std::vector<int> Rows;
  for (int I = 0; I < ListView->ItemCount(); ++I)
    if (ListView->IsSelected(I)) Rows.push_back(I);
  ListView->BeginUpdate();
  // From the last row to the first, as a deletion shifts the rows below it: with rows 1 and 3,
  // removing 1 first would turn 3 into 2.
  for (auto It = Rows.rbegin(); It != Rows.rend(); ++It) ListView->DeleteItem(*It);
  ListView->EndUpdate();
  const int Count = ListView->ItemCount();
  // Selects the row that moved into the gap, or the new last one: after deleting row 4 of five,
  // min(4, 3) selects row 3.
  if (Count > 0) ListView->SetItemIndex(std::min(Sel, Count - 1));
  return true;
}

void TVForm::FillCheckedListView(TListViewEx* ListView, TStringList& ACheckedItems, const TStringList& AAllItems) {
  ListView->BeginUpdate();
  ListView->ClearItems();
  for (int I = 0; I < AAllItems.Count(); ++I) {
    const int J = ListView->AddItem(AAllItems[I]);
    if (J >= 0) ListView->StoredItem(J).Checked = ACheckedItems.IndexOf(AAllItems[I]) >= 0;
  }
  // The Checked flags were written straight into the stored items, past the view's own setter.
  ListView->InvalidateItemCache();
  ListView->EndUpdate();
}

void TVForm::GetAllListItems(TListViewEx* ListView, TStringList& AAllItems) {
  AAllItems.Clear();
  for (int I = 0; I < ListView->ItemCount(); ++I) AAllItems.Add(ListView->ItemCaption(I));
}

void TVForm::GetCheckedListItems(TListViewEx* ListView, TStringList& ACheckedItems) {
  ACheckedItems.Clear();
  for (int I = 0; I < ListView->ItemCount(); ++I)
    if (ListView->ItemChecked(I)) ACheckedItems.Add(ListView->ItemCaption(I));
}

void TVForm::DeleteAllListItems(TListViewEx* ListView) {
  ListView->BeginUpdate();
  for (int I = ListView->ItemCount() - 1; I >= 0; --I) ListView->DeleteItem(I);
  ListView->EndUpdate();
}

void TVForm::DeleteCheckedListItems(TListViewEx* ListView) {
  ListView->BeginUpdate();
  // Counting down keeps the indexes still to be visited valid after each deletion.
  for (int I = ListView->ItemCount() - 1; I >= 0; --I)
    if (ListView->ItemChecked(I)) ListView->DeleteItem(I);
  ListView->EndUpdate();
}

void TVForm::CheckAllListItems(TListViewEx* ListView) {
  for (int I = 0; I < ListView->ItemCount(); ++I) ListView->SetItemChecked(I, true);
}

void TVForm::UnCheckAllListItems(TListViewEx* ListView) {
  for (int I = 0; I < ListView->ItemCount(); ++I) ListView->SetItemChecked(I, false);
}

void TVForm::SelectAllListItems(TListViewEx* ListView) {
  for (int I = 0; I < ListView->ItemCount(); ++I) ListView->SetSelected(I, true);
}

void TVForm::UnSelectAllListItems(TListViewEx* ListView) { ListView->UnSelectAll(); }

int TVForm::CheckedCount(TListViewEx* ListView) {
  int N = 0;
  for (int I = 0; I < ListView->ItemCount(); ++I)
    if (ListView->ItemChecked(I)) ++N;
  return N;
}

int TVForm::CheckedCount(QListWidget* ListBox) {
  int N = 0;
  for (int I = 0; I < ListBox->count(); ++I)
    if (ListBox->item(I)->checkState() == Qt::Checked) ++N;
  return N;
}

void TVForm::ListViewSelectItem(TListViewEx* ListView, int& SelectedItemIndex, int, bool) {
  const int N = ListView->Selected();
  if (N == SelectedItemIndex) return;
  // SelectedItemIndex is the caller's record of the previous selection. Rows may have gone since,
  // hence the range check before the old row is repainted.
  if (SelectedItemIndex >= 0 && SelectedItemIndex < ListView->ItemCount()) ListView->InvalidateRow(SelectedItemIndex);
  SelectedItemIndex = N;
}

// ---- list-view persistence ----

void TVForm::SaveListView(TListViewEx* ListView, TStringList& lst, const UnicodeString& AName) {
  const int N = ListView->ItemCount();
  PutValue(lst, AName + u"N", IntToStr(N));
  for (int I = 0; I < N; ++I) {
    const TListItem& Item = ListView->FetchItem(I);
    PutValue(lst, Key(AName, I + 1, 0), EncodeValue(Item.Caption));
    // The max keeps a view without columns from giving -1, which as size_t would be a huge number
    // and lift the limit.
    const size_t Subs = std::min(Item.SubItems.size(), static_cast<size_t>(std::max(ListView->ColumnCount() - 1, 0)));
    for (size_t J = 0; J < Subs; ++J)
      PutValue(lst, Key(AName, I + 1, static_cast<int>(J) + 1), EncodeValue(Item.SubItems[J]));
    if (ListView->Checkboxes())
      PutValue(lst, AName + u"Checked[" + IntToStr(I + 1) + u"]", Item.Checked ? u"1" : u"0");
  }
}

// Appends to the rows already there; a caller that wants a fresh list clears it first. A count
// that is missing or not a number loads nothing.
void TVForm::LoadListView(TListViewEx* ListView, TStringList& lst, const UnicodeString& AName) {
  const int N = StrToIntDef(lst.GetValue(AName + u"N"), 0);
  ListView->BeginUpdate();
  for (int I = 1; I <= N; ++I) {
    const UnicodeString Caption = DecodeValue(lst.GetValue(Key(AName, I, 0)));
    if (Caption.empty()) continue;
    const int Index = ListView->AddItem(Caption);
    if (Index < 0) break;
    TListItem& Item = ListView->StoredItem(Index);
    for (int J = 1; J < ListView->ColumnCount(); ++J) Item.SubItems.push_back(DecodeValue(lst.GetValue(Key(AName, I, J))));
    if (ListView->Checkboxes()) Item.Checked = lst.GetValue(AName + u"Checked[" + IntToStr(I) + u"]") == u"1";
    ListView->StoredItemChanged(Index);
  }
  ListView->EndUpdate();
}

// Keeps a value on one line of the list. The backslash is escaped too, so that C:\new is stored as
// C:\\new and does not come back with a line break in place of \n.
UnicodeString TVForm::EncodeValue(const UnicodeString& S) {
  UnicodeString R;
  R.reserve(S.size());
  for (const char16_t C : S) {
    switch (C) {
      case u'\\': R += u"\\\\"; break;
      case u'\t': R += u"\\t"; break;
      case u'\n': R += u"\\n"; break;
      case u'\r': R += u"\\r"; break;
      default: R += C;
    }
  }
  return R;
}

UnicodeString TVForm::DecodeValue(const UnicodeString& S) {
  UnicodeString R;
  R.reserve(S.size());
  for (size_t I = 0; I < S.size(); ++I) {
    // A lone backslash at the end is kept as it is, since no character follows to decide its
    // meaning.
    if (S[I] != u'\\' || I + 1 == S.size()) {
      R += S[I];
      continue;
    }
    // Stepping over the escaped character here makes \\n decode to a backslash and an n, not to a
    // line break. An unknown escape yields the character itself: \x becomes x.
    const char16_t C = S[++I];
    R += C == u'n' ? u'\n' : C == u'r' ? u'\r' : C == u't' ? u'\t' : C;
  }
  return R;
}

// ---- combo boxes and other controls ----

bool TVForm::SetComboText(QComboBox* ComboBox, const UnicodeString& Text) {
  for (int I = 0; I < ComboBox->count(); ++I)
    if (SameText(UStr(ComboBox->itemText(I)), Text)) {
      ComboBox->setCurrentIndex(I);
      return true;
    }
  // Index -1 clears the selection, so a text not in the list does not leave the former choice
  // standing.
  ComboBox->setCurrentIndex(-1);
  return false;
}

bool TVForm::SetComboIndex(QComboBox* ComboBox, int Index) {
  const bool Valid = Index >= 0 && Index < ComboBox->count();
  ComboBox->setCurrentIndex(Valid ? Index : -1);
  return Valid;
}

void TVForm::EnableControls(bool AEnabled, std::initializer_list<QWidget*> AControls) {
  for (QWidget* C : AControls)
    if (C) C->setEnabled(AEnabled);
}

// ---- files dropped from the desktop ----

void TVForm::EnableDroppingFile(QWidget* Control) {
  if (!Control) return;
  for (const QPointer<QWidget>& C : fDropFileCtrls)
    if (C == Control) return;
  fDropFileCtrls.emplace_back(Control);
  // On a hidden form the filter waits for DoShow.
  if (isVisible()) InstallDropFilter(Control);
}

// Keeps one slot per control, holding its newest handler, which owns the older ones. The returned
// pointer belongs to the form and stays valid when another handler is put on top, because only the
// ownership moves.
TWinProcHandler* TVForm::SubClass(QWidget* Control, TCustomWndMethod CustomWndProc, const void* ATag) {
  for (std::unique_ptr<TWinProcHandler>& H : fSubClassedCtrls)
    if (H && H->Control() == Control) {
      H = std::make_unique<TWinProcHandler>(Control, std::move(H), std::move(CustomWndProc), ATag);
      return H.get();
    }
  fSubClassedCtrls.push_back(std::make_unique<TWinProcHandler>(Control, nullptr, std::move(CustomWndProc), ATag));
  return fSubClassedCtrls.back().get();
}

void TVForm::InstallDropFilter(QWidget* Control) {
  Control->setAcceptDrops(true);
  // The viewport is where the drag events arrive, so it has to accept drops as well as the area.
  if (auto* Area = qobject_cast<QAbstractScrollArea*>(Control)) Area->viewport()->setAcceptDrops(true);
  for (const std::unique_ptr<TWinProcHandler>& H : fSubClassedCtrls)
    if (H && H->Control() == Control && H->HasTag(&DropFilterTag)) return;
  SubClass(
      Control, [this](QWidget* C, TWinProcHandler* H, QEvent* Msg) { return HandleDropFiles(C, H, Msg); },
      &DropFilterTag);
}

bool TVForm::HandleDropFiles(QWidget* Control, TWinProcHandler*, QEvent* Msg) {
  const QEvent::Type T = Msg->type();
  if (T != QEvent::DragEnter && T != QEvent::DragMove && T != QEvent::Drop) return false;
  // Qt's drag-enter and drag-move events derive from QDropEvent, so the cast holds for the three
  // types let through above.
  auto* Event = static_cast<QDropEvent*>(Msg);
  const std::vector<UnicodeString> Names = DroppedLocalFiles(Event->mimeData());
  // Drags without local files, such as selected text, stay with the control's own handling.
  if (Names.empty()) return false;
  // Handled here: the control's own drop handling would paste the files' addresses as text.
  Event->acceptProposedAction();
  // Entering and moving need just the acceptance, without which Qt would not deliver the drop.
  if (T != QEvent::Drop) return true;
  // Control is the subclassed widget, not the viewport that received the event, so these casts see
  // its real type. List views and line edits get one call per file, a text edit one call with the
  // whole list.
  if (auto* View = qobject_cast<TListViewEx*>(Control)) {
    for (const UnicodeString& N : Names) DoDropFileItem(View, N);
  } else if (auto* Edit = qobject_cast<QLineEdit*>(Control)) {
    for (const UnicodeString& N : Names) DoDropFile(Edit, N);
  } else if (qobject_cast<QPlainTextEdit*>(Control)) {
    TStringList List;
    for (const UnicodeString& N : Names) List.Add(N);
    DoDropFiles(Control, List);
  }
  return true;
}

void TVForm::DoDropFileItem(TListViewEx* ListView, const UnicodeString& FileName) {
  bool Handled = false;
  if (OnDropFileItem) OnDropFileItem(this, ListView, FileName, Handled);
  // A handler that sets Handled replaces the default action and also suppresses the
  // OnFileItemDropped notice below.
  if (Handled) return;
  const int I = ListView->AddItem(FileName);
  DoFileItemDropped(ListView, FileName, I);
}

void TVForm::DoDropFile(QLineEdit* Edit, const UnicodeString& FileName) {
  bool Handled = false;
  if (OnDropFile) OnDropFile(this, Edit, FileName, Handled);
  if (Handled) return;
  // Replaces the text, so of several files dropped together the last one remains unless a handler
  // steps in.
  Edit->setText(QStr(FileName));
  DoFileDropped(Edit, FileName);
}

void TVForm::DoDropFiles(QWidget* Memo, const TStringList& FileNames) {
  bool Handled = false;
  if (OnDropFiles) OnDropFiles(this, Memo, FileNames, Handled);
  if (Handled) return;
  // Appends one line per file after the existing text.
  if (auto* Edit = qobject_cast<QPlainTextEdit*>(Memo))
    for (int I = 0; I < FileNames.Count(); ++I) Edit->appendPlainText(QStr(FileNames[I]));
  DoFilesDropped(Memo, FileNames);
}

void TVForm::DoFileItemDropped(TListViewEx* ListView, const UnicodeString& FileName, int ItemIndex) {
  if (OnFileItemDropped) OnFileItemDropped(this, ListView, FileName, ItemIndex);
}

void TVForm::DoFileDropped(QLineEdit* Edit, const UnicodeString& FileName) {
  if (OnFileDropped) OnFileDropped(this, Edit, FileName);
}

void TVForm::DoFilesDropped(QWidget* Memo, const TStringList& FileNames) {
  if (OnFilesDropped) OnFilesDropped(this, Memo, FileNames);
}

}  // namespace quarnel
