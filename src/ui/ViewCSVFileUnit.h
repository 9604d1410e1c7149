// The "View File" window: the start of a delimited text file as a table, read only up to a row
// limit. The rows are found off the window thread and read when they are shown, so a file of
// any size and any limit opens at once, and closing the window lets go of all of it.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

#include "collections/uIntList.h"
#include "platform/Classes.h"
#include "ui/FileRowsUnit.h"
#include "ui/ListViewExUnit.h"
#include "ui/PreviewColumnsUnit.h"
#include "ui/QtControls.h"
#include "ui/VFormUnit.h"

class QWidget;

namespace quarnel {

class TViewCSVFileForm : public TVForm {
  Q_OBJECT
 public:
  explicit TViewCSVFileForm(QWidget* AOwner = nullptr);
  ~TViewCSVFileForm() override;

  // Shows FileName modally under "FileName - Title"; returns when the window is closed. Format:
  // how a run wrote the file (its lines are split so); nullptr guesses the delimiter.
  void Execute(const UnicodeString& Title, const UnicodeString& FileName, bool NoHeader,
               const TLineFormat* Format = nullptr);
  // Everything Execute does before showing the window, so that it can be shown without a modal
  // loop (tests): PrepareExecute, then show(); showing starts the reading.
  void PrepareExecute(const UnicodeString& Title, const UnicodeString& FileName, bool NoHeader,
                      const TLineFormat* Format = nullptr);

  int32_t PreviewMaxLines() const { return FPreviewMaxLines; }
  void SetPreviewMaxLines(int32_t AValue) { FPreviewMaxLines = AValue; }

  // Rebuilds the table from FileName: starts the reading and returns at once.
  void ShowPreview(const UnicodeString& FileName, bool NoHeader);
  // The same, returning once the reading has ended; true when the file was read.
  bool LoadPreview(const UnicodeString& FileName, bool NoHeader);
  // Serves the window's events until the reading has ended and shows.
  void WaitForPreview();
  bool Loading() const { return FRows.Running() || FTick.isActive(); }

  // Read-only views of the state, for the window's users and tests.
  const UnicodeString& PreviewFileName() const { return FPreviewFileName; }
  int64_t PreviewRowCount() const { return FShownRows; }
  UnicodeString PreviewRow(int64_t Row);
  const TStringList& PreviewColumns() const { return FNames; }
  const TIntList& PreviewColumnWidths() const { return FWidths; }
  const UnicodeString& PreviewStatus() const { return FPreviewStatus; }
  bool PreviewEof() const { return FPreviewEof; }
  bool PreviewHeader() const { return FPreviewHeader; }
  const TFileRows& Rows() const { return FRows; }

  // Handlers.
  void FormShow(TObject* Sender);
  void CloseButtonClick();
  void RefreshSourceViewButtonClick();
  void NoHeaderCheckBoxClick();
  void OpenFileButtonClick();
  void MaxRowsLabelClick();
  void SourceViewData(TObject* Sender, TListItem& Item);

  // Controls, owned by the window through Qt's parents.
  QWidget* Panel2;
  QPushButton* RefreshSourceViewButton;
  QCheckBox* NoHeaderCheckBox;
  QPushButton* OpenFileButton;
  QLabel* Label1;
  QLabel* RowsLabel;
  QLabel* MaxRowsTitleLabel;
  TClickLabel* MaxRowsLabel;
  QLabel* ReadTimeTitleLabel;
  QLabel* ReadTimeLabel;
  QPushButton* CloseButton;
  QWidget* SourceViewPanel;
  TListView* SourceView;

  static constexpr char16_t SourceOpenDialogFilter[] =
      u"CSV files (*.csv)|*.csv|Text files (*.txt)|*.txt|All files (*.*)|*.*";

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  UnicodeString FTitle;
  UnicodeString FPreviewFileName;
  int32_t FPreviewMaxLines = 1000;
  bool FPreviewHeader = false;
  std::optional<TLineFormat> FFormat;  // for FFormatFileName only
  UnicodeString FFormatFileName;
  TFileRows FRows;
  QTimer FTick;  // shows what the reading found, while it goes on
  TStringList FNames;
  TIntList FWidths;
  unsigned FShownVersion = 0;
  int64_t FShownRows = 0;
  bool FStatusShown = false;
  UnicodeString FPreviewStatus;
  bool FPreviewEof = false;
  int32_t FSourceSelectedItemIndex = -1;
  bool FNoHeaderClickAttached = false;
  UnicodeString FOpenDialogFileName;  // the open dialog offers the name it last held

  void LayoutPanel();
  void ShowStatus(const UnicodeString& AStatus);
  // Takes in what the reading found since the last look.
  void ShowFound();
  void Release();
};

}  // namespace quarnel
