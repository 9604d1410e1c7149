// The "Result File" page: the output file, its type (delimited lines or JSON Lines), encoding,
// line ends and the text of a NULL value; the file manager and the viewer for the file written.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/MainFormParts.h"
#include "ui/QtStrings.h"
#include "ui/QuarnelMainFormUnit.h"
#include "ui/ViewCSVFileUnit.h"

namespace quarnel {

namespace {

constexpr char16_t SOutputFileTitle[] = u"Output File";

}  // namespace

void TQuarnelMainForm::CreateFilePage() {
  FileTabSheet = new QWidget(PageControl1);  // the window's font from the start
  auto* Layout = new QVBoxLayout(FileTabSheet);
  Layout->setContentsMargins(PageBorder, PageBorder, PageBorder, PageBorder);
  auto* Client = new QWidget(FileTabSheet);
  Layout->addWidget(Client);
  auto* A = new TAnchors(Client, QSize(PageClientWidth, PageClientHeight));

  OutputFileEdit = new QLineEdit(Client);
  Label1 = NewLabel(Client, u"Ou&tput File:", OutputFileEdit);
  A->Place(Label1, 3, 3);
  A->Place(OutputFileEdit, 3, 22, 514, EditHeight, akLeft | akTop | akRight);
  BrowseButton = new QPushButton(QStringLiteral("&Browse..."), Client);
  A->Place(BrowseButton, 3, 49, 75, 25);
  Button1 = new QPushButton(QStringLiteral("E&xplore to file"), Client);
  A->Place(Button1, 84, 49, 111, 25);
  OutFileFormatComboBox = NewDropDownList(Client, {u"UTF-8 without BOM", u"UTF-8"});
  Label6 = NewLabel(Client, u"&Format:", OutFileFormatComboBox);
  A->Place(Label6, 214, 54);
  A->Place(OutFileFormatComboBox, 258, 51, 119, EditHeight);
  OutFileEndingsComboBox = NewDropDownList(Client, {u"Windows", u"Unix"});
  OutFileEndingsComboBox->setCurrentIndex(TMainSettings().OutFileEndings);  // Unix on Linux
  Label7 = NewLabel(Client, u"L&ine Endings:", OutFileEndingsComboBox);
  A->Place(Label7, 214, 81);
  A->Place(OutFileEndingsComboBox, 283, 78, 94, EditHeight);
  OutFileTypeComboBox = NewDropDownList(Client, {u"Delimited", u"JSON Lines"});
  OutFileTypeComboBox->setToolTip(
      QStringLiteral("Delimited: the lines of the list; JSON Lines: one object a row, UTF-8 without BOM, LF"));
  OutFileTypeLabel = NewLabel(Client, u"File T&ype:", OutFileTypeComboBox);
  A->Place(OutFileTypeLabel, 214, 108);
  A->Place(OutFileTypeComboBox, 283, 105, 94, EditHeight);
  NullTextEdit = new QLineEdit(Client);
  NullTextEdit->setPlaceholderText(QStringLiteral("empty"));
  NullTextEdit->setToolTip(QStringLiteral("A NULL value in the lines of the file and the list, unquoted (\\N, say)"));
  NullTextLabel = NewLabel(Client, u"&NULL Text:", NullTextEdit);
  A->Place(NullTextLabel, 214, 135);
  A->Place(NullTextEdit, 283, 132, 94, EditHeight);
  ViewOutputFileButton = new QPushButton(QStringLiteral("&View Output File..."), Client);
  A->Place(ViewOutputFileButton, 400, 49, 119, 25);
  FileWaitLabel = NewLabel(Client, u"Generating...");
  A->Place(FileWaitLabel, 3, 80);
  FileWaitLabel->hide();
  // Room for three lines left of the options: a long count or table name wraps.
  FileCompletedLabel = NewLabel(Client, u"Completed.");
  FileCompletedLabel->setWordWrap(true);
  FileCompletedLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  A->Place(FileCompletedLabel, 3, 80, 205, 3 * FileCompletedLabel->fontMetrics().lineSpacing() + 2);
  FileCompletedLabel->hide();

  PageControl1->addTab(FileTabSheet, QStringLiteral("Result File"));

  connect(BrowseButton, &QPushButton::clicked, this, [this] { BrowseButtonClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ViewOutputFileButton, &QPushButton::clicked, this, [this] { ViewOutputFileButtonClick(); });
  connect(OutFileTypeComboBox, &QComboBox::currentIndexChanged, this, [this] { OutFileTypeComboBoxChange(); });
}

void TQuarnelMainForm::OutFileTypeComboBoxChange() {
  // JSON Lines are UTF-8 without a byte-order mark, a line feed after each, and write null,
  // whatever these say.
  const bool Delimited = OutFileTypeComboBox->currentIndex() != ftJsonLines;
  for (QWidget* W : {static_cast<QWidget*>(Label6), static_cast<QWidget*>(OutFileFormatComboBox),
                     static_cast<QWidget*>(NullTextLabel), static_cast<QWidget*>(NullTextEdit)})
    W->setEnabled(Delimited);
}

void TQuarnelMainForm::BrowseButtonClick() {
  SaveDialog1.FileName = UStr(OutputFileEdit->text());
  if (ExecuteFileDialog(this, SaveDialog1)) OutputFileEdit->setText(QStr(SaveDialog1.FileName));
}

void TQuarnelMainForm::Button1Click() {
  // The answer may come after the window is gone.
  ::quarnel::ExploreToFile(UStr(OutputFileEdit->text()), [Self = QPointer<TQuarnelMainForm>(this)](const QString& What) {
    if (Self) Self->CannotOpen(What);
  });
}

void TQuarnelMainForm::ViewOutputFileButtonClick() {
  // The file the last run wrote is split as it was written; any other file by a guess.
  const UnicodeString FileName = UStr(OutputFileEdit->text());
  const TLineFormat* Known = !FLastFileName.empty() && FileName == FLastFileName ? &FLastFileFormat : nullptr;
  ViewCSVFileForm().Execute(SOutputFileTitle, FileName, !HeadersCheckBox->isChecked(), Known);
}

TViewCSVFileForm& TQuarnelMainForm::ViewCSVFileForm() {
  if (FViewer) return *FViewer;
  if (!FOwnViewer) FOwnViewer = std::make_unique<TViewCSVFileForm>();
  return *FOwnViewer;
}

void TQuarnelMainForm::ShowFileResult(const UnicodeString& Text) {
  FileWaitLabel->hide();
  SQLWaitLabel->hide();
  const TRunPlan& Plan = FGenerate->LastPlan();
  if (IsDatabase(Plan)) {
    SQLCompletedLabel->setText(QStr(Text));
    SQLCompletedLabel->show();
    return;
  }
  if (Plan.Output == okDelimitedFile) {
    FLastFileName = Plan.FileName;
    FLastFileFormat = {Plan.Delimiter, Plan.QuoteValues ? Plan.Quote : UnicodeString()};
  } else if (Plan.FileName == FLastFileName) {
    FLastFileName.clear();  // JSON Lines there now
  }
  FileCompletedLabel->setText(QStr(Text));
  FileCompletedLabel->show();
}

}  // namespace quarnel
