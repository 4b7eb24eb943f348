// Developer tool, not installed: pictures of the window program for the
// documentation. Usage:
//   leafcutter-screenshots DIR    starts from a private empty settings file,
//                                 writes small sample PDFs into a private
//                                 folder, fills the list with rows for them,
//                                 saves PNG pictures of the main window (also
//                                 after a real run over those files) and the
//                                 dialogs into DIR and exits
//   leafcutter-screenshots --demo-rows
//                                 a normal session with the sample rows added
// scripts/screenshots runs it under a virtual X server.

#include "app/FileIntake.h"
#include "app/SelectedPagesJob.h"
#include "app/JobListController.h"
#include "platform/LocaleFormats.h"
#include "ui/CropAreaDialog.h"
#include "ui/FolderBrowserDialog.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowView.h"
#include "ui/MessageBoxes.h"
#include "ui/OutputOptionsDialog.h"
#include "ui/PageSelectionDialog.h"
#include "ui/ProgramWindows.h"
#include "ui/SettingsStore.h"
#include "ui/WindowFileIntake.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <memory>
#include <vector>

using namespace leafcutter::ui;

namespace {

// Writes a small PDF of `pages` pages to path, each page a coloured band and
// its number, so the sample rows of the screenshot mode name real files the
// run can process. Returns false when the file cannot be written.
bool WriteSamplePdf(const QString& path, int pages) {
  // Offsets in the cross-reference table count bytes from the start of the file, so the whole
  // document is built in one byte array whose size is the position of whatever comes next.
  QByteArray pdf = "%PDF-1.4\n";
  std::vector<qsizetype> offsets;
  // Appends one object and records where it starts. The offset is pushed before the text is added,
  // so offsets.size() is already this object's number: the first call gets offset 9, right after
  // the header, and writes "1 0 obj". Numbers follow call order, so the calls below must keep the
  // order that the references assume.
  auto object = [&](const QByteArray& body) {
    offsets.push_back(pdf.size());
    pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  // Object 1 is the catalog, 2 the page tree, then each page takes two numbers and the font comes
  // last. With 3 pages, the page objects are 3, 5 and 7, their contents 4, 6 and 8, and the font
  // is 9.
  const int font = 3 + 2 * pages;
  QByteArray kids;
  for (int k = 0; k < pages; ++k) kids += QByteArray::number(3 + 2 * k) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) +
         " /MediaBox [0 0 300 400] >>");
  for (int k = 0; k < pages; ++k) {
    object("<< /Type /Page /Parent 2 0 R /Contents " + QByteArray::number(4 + 2 * k) +
           " 0 R /Resources << /Font << /F1 " + QByteArray::number(font) + " 0 R >> >> >>");
    // The blue part cycles through 0, 0.2, 0.4, 0.6 and 0.8, and the band's lower edge climbs 7
    // units a page from 40, wrapping before 340, so the 30-unit band stays inside the 400-unit
    // page for any page count.
    const QByteArray content = "q 0.2 0.4 " + QByteArray::number((k % 5) / 5.0) + " rg 30 " +
                               QByteArray::number(40 + (k * 7) % 300) +
                               " 240 30 re f Q BT /F1 24 Tf 40 350 Td (Page " + QByteArray::number(k + 1) +
                               ") Tj ET";
    // The length covers the content alone; the line breaks next to the stream keywords are not
    // part of it.
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const qsizetype xref = pdf.size();
  // The table has one entry more than there are objects, because entry 0 is the reserved head of
  // the free list.
  pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
  // Each entry must be exactly 20 bytes, hence the padding to ten digits and the space before the
  // line break: offset 9 becomes 0000000009.
  for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  QFile file(path);
  // Opening does not create folders, so the parent folder must exist beforehand. A short write
  // counts as failure too.
  return file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size();
}

// Sample rows, added through the controller like real ones. With a samples
// folder, each row's file is written there first (page count and size are
// then the file's own), so a run over the rows processes real files.
void AddDemoRows(TMainWindow& window, TMainWindowView& view, const QString& samplesDir = {}) {
  struct Row {
    const char* name;
    // This size text is shown only when no samples folder is given; otherwise the size of the
    // written file replaces it.
    const char* size;
    int pages;
    const char* remove;
    const char* status;
    int icon;
  };
  // The statuses and icons are fixed display values, chosen to show different row states; no job
  // has run when they appear.
  const Row rows[] = {
      {"annual-report-2023.pdf", "2.38 MB", 148, "All blank page(s)", "2 Page(s) Found.", 2},
      {"scanned-contract.pdf", "912.4 KB", 36, "All blank page(s)", "Scanning 14/36", 1},
      {"invoice_0042.pdf", "48.25 KB", 3, "2", "Ready", 0},
      {"thesis-final-with-a-rather-long-file-name.pdf", "7.1 MB", 212, "2,5, 9-10", "4 Page(s) removed!", 2},
      {"empty-form.pdf", "1.5 KB", 1, "1", "Failed!", 3},
  };
  // Without a samples folder the paths point into the user's Documents folder, but nothing is
  // written there.
  const QString folder = samplesDir.isEmpty() ? QDir::homePath() + QStringLiteral("/Documents") : samplesDir;
  const std::string separator = leafcutter::platform::UserLocaleFormats().DecimalSeparator;
  for (const Row& r : rows) {
    leafcutter::app::Job job;
    job.Name = r.name;
    job.FileSize = r.size;
    job.PageCount = std::to_string(r.pages);
    // The kind is derived from the same text that goes into PagesToRemove, which keeps the two in
    // step.
    job.Kind = leafcutter::ui::PageChoiceOf(r.remove).Kind;
    job.PagesToRemove = r.remove;
    const QString path = QDir(folder).filePath(QString::fromUtf8(r.name));
    job.FilePath = path.toStdString();
    if (!samplesDir.isEmpty()) {
      // A failed write is only reported; the row is added all the same. Writing has to come before
      // the size is read below.
      if (!WriteSamplePdf(path, r.pages)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
      job.FileSize =
          leafcutter::app::FormatByteSize(static_cast<std::uint64_t>(QFileInfo(path).size()), separator);
    }
    job.Status = r.status;
    job.StateIcon = r.icon;
    view.Controller().AppendRow(job);
  }
  view.SetStatusPanel(0, "File Count: " + std::to_string(view.Controller().RowCount()));
  view.SetStatusPanel(1, "Status: Ready");
  view.SetCommandEnabled(leafcutter::app::Command::ClearAll, true);
  // The current row also matters later: the page selection pictures take the file to preview from
  // it.
  window.SetCurrentRow(2);
}

// Handling one event can post others, such as layout and paint requests, so several passes are
// made. This does not wait for work that finishes later; such steps need their own loop.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Renders the widget itself instead of copying the screen. The folder must already exist, and a
// picture of the same name is overwritten.
bool Save(QWidget* widget, const QString& dir, const char* name) {
  Settle();
  const QString path = QDir(dir).filePath(QString::fromLatin1(name));
  const bool ok = widget->grab().save(path, "PNG");
  std::fprintf(stderr, "%s %s (%dx%d)\n", ok ? "saved" : "FAILED", qPrintable(path), widget->width(),
               widget->height());
  return ok;
}

// Message boxes of the screenshot mode: nothing may wait for a user.
class TLoggedMessages : public IMessageBoxes {
 public:
  void Warning(const QString& c, const QString& t) override { Log(c, t); }
  void Error(const QString& c, const QString& t) override { Log(c, t); }
  void Information(const QString& c, const QString& t) override { Log(c, t); }
  // Answers yes at once, so a run that asks for confirmation carries on unattended.
  bool QuestionYesNo(const QString& c, const QString& t) override {
    Log(c, t);
    return true;
  }

 private:
  static void Log(const QString& c, const QString& t) {
    std::fprintf(stderr, "[%s] %s\n", qPrintable(c), qPrintable(t));
  }
};

int TakeScreenshots(TMainWindow& window, TMainWindowView& view, TPageSelectionDialog& pageSelection,
                    TOutputOptionsDialog& options, TFolderBrowserDialog& folderBrowser, const QString& dir,
                    const QString& outputDir) {
  QDir().mkpath(dir);
  // Results are gathered with &=, which does not short-circuit, so one failed picture doesn't stop
  // the later ones but still makes the exit code 1.
  bool ok = true;
  window.show();
  Settle();
  window.ApplyStoredSettings();
  ok &= Save(&window, dir, "main-empty.png");
  const QString samples = QDir(outputDir).filePath(QStringLiteral("samples"));
  const QString output = QDir(outputDir).filePath(QStringLiteral("out"));
  // Both folders must exist before the sample files are written and the run starts. They lie under
  // outputDir, which keeps DIR for the pictures alone.
  QDir().mkpath(samples);
  QDir().mkpath(output);
  AddDemoRows(window, view, samples);
  ok &= Save(&window, dir, "main-rows.png");
  // The running state is only staged here, with no job behind it, and is taken down again before
  // the real run starts.
  window.ShowProgress(0, window.RowCount() + 1, 3);
  window.StartBusyIndicator();
  window.SetPanelText(1, QStringLiteral("Status: Processing..."));
  ok &= Save(&window, dir, "main-running.png");
  window.StopBusyIndicator();
  window.HideProgress();

  // A real run over the sample files.
  window.RadioOutputFolder->setChecked(true);
  window.EditOutputFolder->setText(output);
  view.Start();
  QElapsedTimer clock;
  clock.start();
  // Events have to be pumped here for the window to be updated during the run. The loop ends on
  // the exact panel text or after 10 seconds, so a stuck run can't hang the tool.
  while (window.PanelText(1) != QLatin1String("Status: Complete") && clock.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  // Tells completion from a timeout. The picture is taken in either case, which shows the state a
  // failed run stopped in.
  ok &= window.PanelText(1) == QLatin1String("Status: Complete");
  ok &= Save(&window, dir, "main-after-run.png");

  options.show();
  Settle();
  ok &= Save(&options, dir, "options.png");
  options.CheckboxBackup->setChecked(true);
  options.CheckboxReport->setChecked(true);
  ok &= Save(&options, dir, "options-enabled.png");
  options.hide();

  pageSelection.SetRowPagesToRemove(QString::fromLatin1(kAllBlankPages));
  pageSelection.show();
  Settle();
  pageSelection.CheckboxCrop->setChecked(true);
  pageSelection.CheckboxTolerance->setChecked(true);
  ok &= Save(&pageSelection, dir, "choosepages-blank.png");
  pageSelection.hide();
  // With the current row's page in the preview and a crop rectangle on it.
  pageSelection.SetRowFile(window.RowText(window.CurrentRow(), kColFile));
  pageSelection.show();
  clock.restart();
  // Waits for the preview to report page 1, again for at most 10 seconds; the check after the loop
  // turns a timeout into a failure.
  while (pageSelection.PreviewedPage() != 1 && clock.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  Settle();
  pageSelection.CheckboxCrop->setChecked(true);
  for (QLineEdit* margin : {pageSelection.EditMarginLeft, pageSelection.EditMarginTop,
                            pageSelection.EditMarginRight, pageSelection.EditMarginBottom})
    pageSelection.ApplyMarginText(margin, QStringLiteral("20"));
  // Called directly in place of a user's click, after all four margins have been entered.
  pageSelection.UpdateSelectionClicked();
  ok &= pageSelection.PreviewedPage() == 1;
  ok &= Save(&pageSelection, dir, "choosepages-preview.png");
  pageSelection.hide();
  // The same choice as in the thesis row: pages 2, 5, 9 and 10.
  pageSelection.SetRowPagesToRemove(QStringLiteral("2,5, 9-10"));
  pageSelection.show();
  Settle();
  pageSelection.EditPartPages->setText(QStringLiteral("2,5, 9-10"));
  ok &= Save(&pageSelection, dir, "choosepages-part.png");
  pageSelection.hide();

  folderBrowser.show();
  Settle();
  ok &= Save(&folderBrowser, dir, "browse.png");
  folderBrowser.hide();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quillon"));
  QApplication::setApplicationName(QStringLiteral("leafcutter"));
  QApplication::setApplicationDisplayName(QString::fromLatin1(kMainCaption));

  QString screenshotDir;
  bool demoRows = false;
  // The program name is skipped. "--screenshot=pics" yields "pics", since the prefix has 13
  // characters; other dash options are ignored, and the last folder given wins.
  for (const QString& arg : QApplication::arguments().mid(1)) {
    if (arg == QLatin1String("--demo-rows"))
      demoRows = true;
    else if (arg.startsWith(QLatin1String("--screenshot=")))
      screenshotDir = arg.mid(13);
    else if (!arg.startsWith(QLatin1Char('-')))
      screenshotDir = arg;
  }
  if (screenshotDir.isEmpty() && !demoRows) {
    std::fprintf(stderr, "usage: leafcutter-screenshots DIR | --demo-rows\n");
    return 2;
  }

  leafcutter::app::TEngineJobRunner runner;
  // Takes precedence when a folder is given as well; no pictures are taken then.
  if (demoRows) {
    TSettingsStore store;
    TQtMessageBoxes messages;
    TProgramWindows windows(store, messages, runner, WindowFileIntake);
    // The windows need the message boxes at construction, so the parent can be set only
    // afterwards.
    messages.SetFallbackParent(&windows.Window);
    AddDemoRows(windows.Window, *windows.View);
    windows.Window.show();
    return app.exec();
  }
  // Declared before the store and the windows, so it is destroyed after them, and the folder is
  // deleted with its settings, samples and output once nothing here uses it.
  QTemporaryDir privateDir;
  if (!privateDir.isValid()) {
    std::fprintf(stderr, "could not create a temporary folder\n");
    return 1;
  }
  // The folder is new, so no settings file exists yet and the pictures don't depend on the user's
  // own settings.
  TSettingsStore store(privateDir.filePath(QStringLiteral("leafcutter.ini")));
  TLoggedMessages messages;
  TProgramWindows windows(store, messages, runner, WindowFileIntake);
  return TakeScreenshots(windows.Window, *windows.View, *windows.PageSelection, *windows.OutputOptions,
                         *windows.FolderBrowser, screenshotDir, privateDir.path());
}
