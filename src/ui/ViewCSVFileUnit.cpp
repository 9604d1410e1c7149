#include "ui/ViewCSVFileUnit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>

#include "platform/FileOps.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "textio/uLineReaderWriter.h"
#include "ui/MultiInputUnit.h"
#include "ui/QtStrings.h"
#include "ui/ResStrings.h"

namespace quarnel {

namespace {

constexpr int BorderWidth = 8;
constexpr int ClientWidth = 845, ClientHeight = 559;
constexpr int PanelHeight = 39;
constexpr int NumberColumnWidth = 50;
constexpr int StatusColumnSlack = 21;

constexpr char16_t SFileDoesNotExist[] = u"File \"%s\" does not exist.";
constexpr char16_t SMaxViewRows[] = u"Max. View Rows";
constexpr char16_t SNotAPlainFile[] = u"Not a regular file.";

// Hands the line reader the file's bytes, but no more than a budget in all and no line longer
// than a budget: a file without line breaks, or a huge row limit, cannot fill the memory.
// Truncated() tells a read that was cut from one that met the end of the file.
class TPreviewStream : public TStream {
 public:
  TPreviewStream(TStream& ASource, int64_t AMaxBytes, int64_t AMaxLineBytes)
      : FSource(ASource), FMaxBytes(AMaxBytes), FMaxLineBytes(AMaxLineBytes) {}

  int64_t Read(void* Buffer, int64_t Count) override {
    if (FCut || Count <= 0) return 0;
    const int64_t Want = std::min(Count, FMaxBytes - FRead);
    if (Want <= 0) {
      FCut = FSource.Position() < FSource.Size();
      return 0;
    }
    int64_t Got = FSource.Read(Buffer, Want);
    const auto* P = static_cast<const unsigned char*>(Buffer);
    for (int64_t I = 0; I < Got; ++I) {
      if (P[I] == '\n' || P[I] == '\r') {
        FLineRun = 0;
      } else if (++FLineRun > FMaxLineBytes) {
        Got = I;
        FCut = true;
        break;
      }
    }
    FRead += Got;
    return Got;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FSource.Seek(Offset, Origin); }
  void SetSize(int64_t) override {}
  int64_t Size() override { return FSource.Size(); }
  bool Truncated() const { return FCut; }

 private:
  TStream& FSource;
  const int64_t FMaxBytes, FMaxLineBytes;
  int64_t FRead = 0;
  int64_t FLineRun = 0;
  bool FCut = false;
};

}  // namespace

namespace {

// Keeps its right-anchored children at their distance from the right edge.
class TPanel : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> OnResize;

 protected:
  void resizeEvent(QResizeEvent* Event) override {
    QWidget::resizeEvent(Event);
    if (OnResize) OnResize();
  }
};

QLabel* PlaceLabel(QLabel* ALabel, const QString& ACaption, int ALeft, int ATop) {
  ALabel->setText(ACaption);
  ALabel->move(ALeft, ATop);
  ALabel->adjustSize();
  return ALabel;
}

}  // namespace

TViewCSVFileForm::TViewCSVFileForm(QWidget* AOwner) : TVForm(AOwner) {
  setObjectName(QStringLiteral("ViewCSVFileForm"));
  SetCaption(u"View File");

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
  Layout->setSpacing(0);

  SourceViewPanel = new QWidget(this);
  SourceViewPanel->setObjectName(QStringLiteral("SourceViewPanel"));
  auto* ViewLayout = new QVBoxLayout(SourceViewPanel);
  ViewLayout->setContentsMargins(0, 0, 0, 0);
  SourceView = new TListView(SourceViewPanel);
  SourceView->setObjectName(QStringLiteral("SourceView"));
  SourceView->SetColumnClick(false);
  SourceView->SetMultiSelect(false);
  ViewLayout->addWidget(SourceView);
  Layout->addWidget(SourceViewPanel, 1);

  auto* Panel = new TPanel(this);
  Panel2 = Panel;
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedHeight(PanelHeight);
  Layout->addWidget(Panel2);

  RefreshSourceViewButton = new QPushButton(QStringLiteral("Refresh"), Panel2);
  RefreshSourceViewButton->setObjectName(QStringLiteral("RefreshSourceViewButton"));
  RefreshSourceViewButton->setGeometry(0, 6, 75, 29);
  NoHeaderCheckBox = new QCheckBox(QStringLiteral("No Header"), Panel2);
  NoHeaderCheckBox->setObjectName(QStringLiteral("NoHeaderCheckBox"));
  NoHeaderCheckBox->setGeometry(96, 12, 87, 17);
  OpenFileButton = new QPushButton(QStringLiteral("Open File..."), Panel2);
  OpenFileButton->setObjectName(QStringLiteral("OpenFileButton"));
  OpenFileButton->setGeometry(189, 6, 84, 29);
  Label1 = PlaceLabel(new QLabel(Panel2), QStringLiteral("Rows:"), 296, 13);
  RowsLabel = PlaceLabel(new QLabel(Panel2), QStringLiteral("0"), 332, 13);
  RowsLabel->setObjectName(QStringLiteral("RowsLabel"));
  MaxRowsTitleLabel = PlaceLabel(new QLabel(Panel2), QStringLiteral("Max. View Rows:"), 424, 13);
  MaxRowsLabel = new TClickLabel(Panel2);
  MaxRowsLabel->setObjectName(QStringLiteral("MaxRowsLabel"));
  MaxRowsLabel->SetLinkStyle(true);
  PlaceLabel(MaxRowsLabel, QStringLiteral("0"), 512, 13);
  ReadTimeTitleLabel = PlaceLabel(new QLabel(Panel2), QStringLiteral("Read Time (sec.):"), 600, 13);
  ReadTimeLabel = PlaceLabel(new QLabel(Panel2), QStringLiteral("0"), 691, 13);
  ReadTimeLabel->setObjectName(QStringLiteral("ReadTimeLabel"));
  CloseButton = new QPushButton(QStringLiteral("Close"), Panel2);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  CloseButton->setGeometry(770, 6, 75, 29);
  // Return presses the focused button, as Space does (a plain window has no default button).
  for (QPushButton* B : {RefreshSourceViewButton, OpenFileButton, CloseButton}) B->setAutoDefault(true);
  Panel->OnResize = [this] { LayoutPanel(); };

  // FormCreate.
  FPreviewMaxLines = 1000;
  FPreviewHeader = false;
  FSourceSelectedItemIndex = -1;

  SourceView->OnData = [this](TObject* Sender, TListItem& Item) { SourceViewData(Sender, Item); };
  connect(RefreshSourceViewButton, &QPushButton::clicked, this, [this] { RefreshSourceViewButtonClick(); });
  connect(OpenFileButton, &QPushButton::clicked, this, [this] { OpenFileButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
  connect(MaxRowsLabel, &TClickLabel::clicked, this, [this] { MaxRowsLabelClick(); });
  // Any change of the box, also one made in code, counts while the handler is attached: it is
  // attached only once the window shows, so Execute can set the box without a reload.
  connect(NoHeaderCheckBox, &QCheckBox::toggled, this, [this] {
    if (FNoHeaderClickAttached) NoHeaderCheckBoxClick();
  });
  OnShow = [this](TObject* Sender) { FormShow(Sender); };

  resize(ClientWidth + 2 * BorderWidth, ClientHeight + 2 * BorderWidth);
  Layout->activate();
}

TViewCSVFileForm::~TViewCSVFileForm() {
  // The view asks for rows while it comes down; the buffers it would read go first.
  SourceView->OnData = nullptr;
}

void TViewCSVFileForm::LayoutPanel() { CloseButton->move(Panel2->width() - CloseButton->width(), 6); }

void TViewCSVFileForm::PrepareExecute(const UnicodeString& Title, const UnicodeString& FileName, bool NoHeader) {
  FTitle = Title;
  FPreviewFileName = FileName;
  FNoHeaderClickAttached = false;
  NoHeaderCheckBox->setChecked(NoHeader);
  SetCaption(FileName + u" - " + Title);
  RowsLabel->setText(QStringLiteral("0"));
  RowsLabel->adjustSize();
  MaxRowsLabel->setText(QString::number(FPreviewMaxLines));
  MaxRowsLabel->adjustSize();
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect R = frameGeometry();
    R.moveCenter(Screen->availableGeometry().center());
    move(R.topLeft());
  }
}

void TViewCSVFileForm::Execute(const UnicodeString& Title, const UnicodeString& FileName, bool NoHeader) {
  PrepareExecute(Title, FileName, NoHeader);
  ShowModal();
}

void TViewCSVFileForm::FormShow(TObject*) {
  ShowPreview(FPreviewFileName, NoHeaderCheckBox->isChecked());
  FNoHeaderClickAttached = true;
}

void TViewCSVFileForm::CloseButtonClick() { close(); }

void TViewCSVFileForm::RefreshSourceViewButtonClick() { ShowPreview(FPreviewFileName, NoHeaderCheckBox->isChecked()); }

void TViewCSVFileForm::NoHeaderCheckBoxClick() {
  if (RefreshSourceViewButton->isEnabled()) RefreshSourceViewButton->click();
}

void TViewCSVFileForm::OpenFileButtonClick() {
  TFileDialogRequest Request;
  Request.Kind = fdOpen;
  Request.Filter = SourceOpenDialogFilter;
  Request.FileName = FOpenDialogFileName;
  Request.FileMustExist = true;
  if (!ExecuteFileDialog(this, Request)) return;
  FOpenDialogFileName = Request.FileName;
  FPreviewFileName = Request.FileName;
  ShowPreview(FPreviewFileName, NoHeaderCheckBox->isChecked());
}

void TViewCSVFileForm::MaxRowsLabelClick() {
  int32_t Value = FPreviewMaxLines;
  if (!TMultiInputBox::NumInputBox(this, SMaxViewRows, Format(SPleaseEnter, {UnicodeString(SMaxViewRows)}), Value, 1,
                                   2147483647))
    return;
  FPreviewMaxLines = Value;
  MaxRowsLabel->setText(QString::number(Value));
  MaxRowsLabel->adjustSize();
  ShowPreview(FPreviewFileName, NoHeaderCheckBox->isChecked());
}

void TViewCSVFileForm::ShowPreview(const UnicodeString& FileName, bool NoHeader) {
  SourceView->BeginUpdate();
  struct TEndUpdate {
    TListViewEx* View;
    ~TEndUpdate() { View->EndUpdate(); }
  } EndUpdate{SourceView};

  SourceView->SetItemCount(0);
  SourceView->ClearColumns();
  FPreviewLines.Clear();
  FPreviewColumns.Clear(font());
  const int StatusWidth = std::max(SourceView->width() - 2 * SourceView->frameWidth() - StatusColumnSlack,
                                   TPreviewColumns::MinWidth);

  const auto Start = std::chrono::steady_clock::now();
  const bool Loaded = LoadPreview(FileName, NoHeader);
  const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - Start);
  ReadTimeLabel->setText(QString::number(Seconds.count()));
  ReadTimeLabel->adjustSize();

  if (!Loaded) {
    SourceView->AddColumn(u"Status", StatusWidth);
    SourceView->SetItemCount(1);
    return;
  }
  SourceView->AddColumn(u"#", NumberColumnWidth);
  SourceView->AddColumns(FPreviewColumns.Names(), &FPreviewColumns.Widths());
  SourceView->SetItemCount(FPreviewLines.Count() + (FPreviewEof ? 0 : 1));
}

bool TViewCSVFileForm::LoadPreview(const UnicodeString& FileName, bool NoHeader) {
  FPreviewHeader = !NoHeader;
  FPreviewLines.Clear();
  FPreviewColumns.Clear(font());
  FCSVParser.Clear(true);

  auto ShowRows = [this] {
    RowsLabel->setText(QString::number(FPreviewLines.Count()) + (FPreviewEof ? QString() : QStringLiteral("+")));
    RowsLabel->adjustSize();
  };

  if (FileName.empty() || !FileExists(FileName)) {
    FPreviewStatus = Format(SFileDoesNotExist, {FileName});
    RowsLabel->setText(QStringLiteral("0"));
    RowsLabel->adjustSize();
    return false;
  }

  FPreviewStatus.clear();
  FPreviewEof = false;
  // A pipe or a device would block the opening or never end: only plain files are read.
  struct stat Info;
  if (::stat(Utf16ToUtf8(FileName).c_str(), &Info) == 0 && !S_ISREG(Info.st_mode)) {
    FPreviewStatus = Format(SFOpenErrorEx, {FileName, UnicodeString(SNotAPlainFile)});
    ShowRows();
    return false;
  }
  bool Result = true;
  try {
    TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
    TPreviewStream Limited(File, MaxReadBytes, MaxLineBytes);
    TLineReader Reader(&Limited, 1024);
    UnicodeString Line;
    // 64-bit: the limit may be the largest 32-bit number, and the counter must pass it.
    for (int64_t I = NoHeader ? 1 : 0; I <= FPreviewMaxLines; ++I) {
      if (Reader.EndOfLines()) {
        FPreviewEof = !Limited.Truncated();
        break;
      }
      Reader.ReadLine(Line);
      FCSVParser.ParseLine(Line, true);
      // Values beyond the parser's room (500 columns) are not kept, so they get no column.
      FPreviewColumns.Add(FCSVParser, I == 0);
      if (I > 0) FPreviewLines.Add(Line);
    }
  } catch (const Exception& E) {
    FPreviewStatus = E.Message();
    Result = false;
  } catch (const std::bad_alloc&) {
    FPreviewStatus = SOutOfMemory;
    Result = false;
  }
  ShowRows();
  return Result;
}

void TViewCSVFileForm::SourceViewData(TObject*, TListItem& Item) {
  if (FPreviewColumns.Count() == 0) {
    Item.Caption = FPreviewStatus;
    return;
  }
  if (Item.Index < FPreviewLines.Count()) {
    Item.Caption = IntToStr(Item.Index + 1);
    FCSVParser.ParseLine(FPreviewLines[Item.Index], false);
    for (int C = 0; C < FCSVParser.ColumnCount(); ++C) Item.SubItems.emplace_back(FCSVParser.ColumnView(C));
    return;
  }
  Item.Caption = u"...";
}

void TViewCSVFileForm::keyPressEvent(QKeyEvent* Event) {
  // Close is the cancel button.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    if (CloseButton->isEnabled()) CloseButton->click();
    return;
  }
  TVForm::keyPressEvent(Event);
}

void TViewCSVFileForm::resizeEvent(QResizeEvent* Event) {
  TVForm::resizeEvent(Event);
  LayoutPanel();
}

}  // namespace quarnel
