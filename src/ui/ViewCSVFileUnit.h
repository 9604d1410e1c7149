// The "View File" window: the start of a delimited text file as a table, read only up to a row
// limit, so a file of any size opens at once.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <memory>

#include "collections/uIntList.h"
#include "platform/Classes.h"
#include "textio/uCSVParser.h"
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

  // Shows FileName modally under "FileName - Title"; returns when the window is closed.
  void Execute(const UnicodeString& Title, const UnicodeString& FileName, bool NoHeader);
  // Everything Execute does before showing the window, so that it can be shown without a modal
  // loop (tests): PrepareExecute, then show(); showing fills the table.
  void PrepareExecute(const UnicodeString& Title, const UnicodeString& FileName, bool NoHeader);

  int32_t PreviewMaxLines() const { return FPreviewMaxLines; }
  void SetPreviewMaxLines(int32_t AValue) { FPreviewMaxLines = AValue; }

  // Rebuilds the table from FileName.
  void ShowPreview(const UnicodeString& FileName, bool NoHeader);
  // Reads at most the row limit of data rows (plus the header line); true when the file was read.
  bool LoadPreview(const UnicodeString& FileName, bool NoHeader);

  // Read-only views of the state, for the window's users and tests.
  const UnicodeString& PreviewFileName() const { return FPreviewFileName; }
  const TStringList& PreviewLines() const { return FPreviewLines; }
  const TStringList& PreviewColumns() const { return FPreviewColumns.Names(); }
  const TIntList& PreviewColumnWidths() const { return FPreviewColumns.Widths(); }
  const UnicodeString& PreviewStatus() const { return FPreviewStatus; }
  bool PreviewEof() const { return FPreviewEof; }
  bool PreviewHeader() const { return FPreviewHeader; }

  // Handlers.
  void FormShow(TObject* Sender);
  void CloseButtonClick();
  void RefreshSourceViewButtonClick();
  void NoHeaderCheckBoxClick();
  void OpenFileButtonClick();
  void MaxRowsLabelClick();
  void SourceViewData(TObject* Sender, TListItem& Item);

  // The most the reading takes in, whatever the row limit, so that no file can exhaust the
  // memory: bytes in all, and bytes of one line. A read cut by either ends as at the row limit
  // ("+" and the "..." row).
  static constexpr int64_t MaxReadBytes = int64_t(256) << 20;
  static constexpr int64_t MaxLineBytes = int64_t(16) << 20;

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

 private:
  UnicodeString FTitle;
  UnicodeString FPreviewFileName;
  int32_t FPreviewMaxLines = 1000;
  bool FPreviewHeader = false;
  TStringList FPreviewLines;
  TPreviewColumns FPreviewColumns{font()};  // the names and the widths of the columns
  UnicodeString FPreviewStatus;
  bool FPreviewEof = false;
  int32_t FSourceSelectedItemIndex = -1;
  TCSVParser FCSVParser{500};
  bool FNoHeaderClickAttached = false;
  UnicodeString FOpenDialogFileName;  // the open dialog offers the name it last held

  void LayoutPanel();
};

}  // namespace quarnel
