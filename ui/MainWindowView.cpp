/*
 * Carries user commands from the Qt window to the controller, and the controller's answers back
 * onto the window's controls. Window signals arrive in lambdas connected by the constructor;
 * added, dropped or folder files are packed into an intake request, while the other commands go to
 * the controller. In the other direction, calls a worker may make during a run pass through
 * OnUiThread, whereas those that ask a question or rebuild the list touch the widgets directly and
 * so need the user-interface thread. The flag m_applying keeps list changes made here from
 * returning as user selections.
 */
#include "ui/MainWindowView.h"

#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/StateIcons.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace leafcutter::ui {

namespace {

// The controller's icon numbers are the window's.
static_assert(int{app::kIconWaiting} == int{kIconWaiting} &&
              int{app::kIconProcessing} == int{kIconProcessing} &&
              int{app::kIconFinished} == int{kIconFinished} && int{app::kIconFailed} == int{kIconFailed});

// Takes the bytes as UTF-8; bytes that are not become replacement characters, so a path shown this
// way may not convert back to the same file name.
QString Q(const std::string& text) { return QString::fromStdString(text); }

std::vector<std::string> ToStd(const QStringList& list) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(list.size()));
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

}  // namespace

// The controller is built before the window is connected, as the lambdas below hold a reference to
// it. An empty endProgram is replaced here, so EndProgram can call the stored function without a
// test.
TMainWindowView::TMainWindowView(TMainWindow& window, IMessageBoxes& messages, app::IJobRunner& runner,
                                 TFileIntake intake, std::function<void()> endProgram)
    : m_window(window),
      m_messages(messages),
      m_intake(std::move(intake)),
      m_endProgram(endProgram ? std::move(endProgram) : [] { QCoreApplication::quit(); }) {
  // Completions and worker errors run on this object's (the user-interface)
  // thread; a call still queued when this object is gone is dropped.
  platform::Dispatcher dispatch = [this](std::function<void()> f) {
    // Queued even when the caller is already on this thread, so a completion does not run inside
    // the call that posted it.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
  };
  m_controller = std::make_unique<app::TJobListController>(*this, runner, std::move(dispatch),
                                                           [] { QCoreApplication::processEvents(); });
  app::TJobListController& controller = *m_controller;

  m_window.SetBusyTest([&controller] { return controller.AnyWorkerBusy(); });
  m_window.SetCloseHandler([this] { return Close(); });
  connect(&m_window, &TMainWindow::StartClicked, this, [this] { Start(); });
  connect(&m_window, &TMainWindow::RemoveClicked, this, [&controller] { controller.RemoveFile(); });
  connect(&m_window, &TMainWindow::ClearAllClicked, this,
          [&controller] { controller.ClearAllClicked(); });
  connect(&m_window, &TMainWindow::SettingsClicked, this,
          [&controller] { controller.SettingsClicked(); });
  connect(&m_window, &TMainWindow::OptionsClicked, this, [&controller] { controller.OptionsClicked(); });
  connect(&m_window, &TMainWindow::ListDoubleClicked, this,
          [&controller] { controller.JobDoubleClicked(); });
  connect(&m_window, &TMainWindow::ListKeyPressed, this,
          [&controller](int key, bool ctrl) { controller.JobListKeyDown(key, ctrl); });
  connect(&m_window, &TMainWindow::SelectionChanged, this,
          [this](int current, const QList<int>& selected) { SelectionChanged(current, selected); });
  connect(&m_window, &TMainWindow::PagesToRemoveChanged, this, [&controller](int row, const QString& pages) {
    controller.SetPagesToRemove(row, PageChoiceOf(pages.toStdString()));
  });
  connect(&m_window, &TMainWindow::AddFilesChosen, this, [this](const QStringList& paths) {
    TIntakeRequest request;
    request.Source = TIntakeSource::Files;
    request.Paths = ToStd(paths);
    Intake(std::move(request));
  });
  connect(&m_window, &TMainWindow::AddFolderChosen, this, [this](const QString& folder, bool subfolders) {
    TIntakeRequest request;
    request.Source = TIntakeSource::Folder;
    request.Folder = folder.toStdString();
    request.IncludeSubfolders = subfolders;
    Intake(std::move(request));
  });
  connect(&m_window, &TMainWindow::FilesDropped, this, [this](const QStringList& paths) {
    // Folders and files not named *.pdf (any letter case) are ignored silently.
    TIntakeRequest request;
    request.Source = TIntakeSource::Drop;
    for (const std::string& path : ToStd(paths))
      if (IsPdfCandidate(path)) request.Paths.push_back(path);
    if (!request.Paths.empty()) Intake(std::move(request));
  });

  // Last, because the controller may call back into this view, which needs m_controller and the
  // connections in place.
  controller.WindowCreated();
}

TMainWindowView::~TMainWindowView() {
  // The controller's destructor waits for a busy worker, whose view calls
  // must still reach a complete object.
  m_window.SetBusyTest({});
  // Both callbacks lead to the controller, so they go before it does; from then on the window
  // counts as idle and closes without asking.
  m_window.SetCloseHandler({});
  m_controller.reset();
}

void TMainWindowView::Start() {
  // Taken afresh for this run; StartClicked receives no settings itself and would otherwise work
  // with those of an earlier Start.
  m_controller->SetRunSettings(m_window.CurrentRunSettings());
  m_controller->StartClicked();
}

bool TMainWindowView::Close() { return m_controller->WindowClosing(); }

void TMainWindowView::Intake(TIntakeRequest request) {
  // Tested here as well because a file or folder dialog may have been open for a while since the
  // window's own test; such a request is dropped without a message.
  if (!m_intake || m_controller->AnyWorkerBusy()) return;
  request.PagesToRemove = m_window.NewRowPagesToRemove().toStdString();
  m_intake(*m_controller, *this, request);
}

void TMainWindowView::SelectionChanged(int current, const QList<int>& selected) {
  if (m_applying) return;
  m_controller->JobSelected(current, std::vector<int>(selected.begin(), selected.end()));
}

// On a worker thread this returns before f has run, so f must own copies of what it uses. Calls
// queued by one thread keep their order, but a direct call from the user-interface thread can run
// ahead of those still waiting.
void TMainWindowView::OnUiThread(std::function<void()> f) {
  if (QThread::currentThread() == thread())
    f();
  else
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

// --- view ---------------------------------------------------------------------

app::MessageAnswer TMainWindowView::ShowMessage(const std::string& text, const std::string& caption,
                                                app::MessageIcon icon, bool yesNo) {
  // A yes/no question ignores the icon argument; the other boxes answer Ok however they are
  // closed.
  if (yesNo)
    return m_messages.QuestionYesNo(Q(caption), Q(text)) ? app::MessageAnswer::Yes : app::MessageAnswer::No;
  switch (icon) {
    case app::MessageIcon::Error:
      m_messages.Error(Q(caption), Q(text));
      break;
    case app::MessageIcon::Warning:
      m_messages.Warning(Q(caption), Q(text));
      break;
    case app::MessageIcon::Information:
    case app::MessageIcon::Confirmation:
      m_messages.Information(Q(caption), Q(text));
      break;
  }
  return app::MessageAnswer::Ok;
}

std::optional<std::string> TMainWindowView::AskPassword(const std::string& path) {
  const std::optional<QString> password =
      m_messages.Password(Q(kPasswordCaption), Q(path + kPasswordPromptTail));
  if (!password) return std::nullopt;
  return password->toStdString();
}

void TMainWindowView::ShowRows(const std::vector<app::Job>& rows) {
  // Clearing and filling the table can change its selection, and the resulting signals would reach
  // JobSelected while the rows are half built.
  m_applying = true;
  m_window.ClearRows();
  for (const app::Job& r : rows) {
    const int row = m_window.AddRow(Q(r.Name), Q(r.FileSize), Q(r.PageCount), Q(r.PagesToRemove),
                                    Q(r.FilePath), Q(r.Status), r.StateIcon);
    m_window.SetRowPath(row, QByteArray::fromStdString(r.FilePath));
  }
  m_applying = false;
}

void TMainWindowView::ShowSelection(int current, const std::vector<int>& selected) {
  m_applying = true;
  m_window.SetSelection(current, QList<int>(selected.begin(), selected.end()));
  m_applying = false;
}

void TMainWindowView::FocusList() { m_window.FocusList(); }

void TMainWindowView::SetCommandEnabled(app::Command command, bool enabled) {
  switch (command) {
    case app::Command::Remove:
      m_window.ButtonRemove->setEnabled(enabled);
      break;
    case app::Command::ClearAll:
      m_window.ButtonClearAll->setEnabled(enabled);
      break;
    case app::Command::Settings:
      m_window.ButtonSettings->setEnabled(enabled);
      break;
  }
}

void TMainWindowView::OpenOptionsDialog() { m_window.ShowOptionsDialog(); }

void TMainWindowView::OpenPageSelectionDialog(int row) {
  // The preview opens an encrypted row's file with the row's password.
  const std::vector<app::Job> rows = m_controller->Rows();
  std::string password;
  // A row outside the list, such as -1 or 3 with three rows, still opens the dialog, with an empty
  // password, as does a row without one.
  if (row >= 0 && row < static_cast<int>(rows.size()))
    password = rows[static_cast<std::size_t>(row)].Password.value_or(std::string());
  m_window.ShowPageSelectionDialog(row, password);
}

void TMainWindowView::ShowBusyIndicator(bool visible) {
  if (visible)
    m_window.StartBusyIndicator();
  else
    m_window.StopBusyIndicator();
}

void TMainWindowView::ShowProgress(bool visible) { m_window.SetProgressVisible(visible); }

void TMainWindowView::SetProgressRange(int min, int max) { m_window.SetProgressRange(min, max); }

void TMainWindowView::HideWindow() { m_window.hide(); }

void TMainWindowView::StartTimer(int ms) {
  // The controller also arms this timer at start-up, when it must not cancel
  // a run or an adding the user began within that first second: the timer
  // only acts once the user has confirmed closing.
  QTimer::singleShot(ms, this, [this] {
    // The state is read when the time is up, not when the timer is armed; a timer belonging to a
    // destroyed view does not fire.
    if (m_controller && m_controller->State() == app::AppState::Closing) m_controller->TimerAddFilesTimer();
  });
}

void TMainWindowView::EndProgram() { m_endProgram(); }

void TMainWindowView::RowUpdated(int index, const app::Job& row) {
  // Status and icon are copied out, since row may be gone when a queued call runs; the other
  // columns keep their text.
  OnUiThread([this, index, status = Q(row.Status), icon = row.StateIcon] {
    m_window.SetRowText(index, kColStatus, status);
    m_window.SetRowIcon(index, icon);
  });
}

void TMainWindowView::RowAdded(int index, const app::Job& row) {
  // With three rows shown, index 3 is appended; after the list was cleared, the same index meets a
  // count of 0 and is skipped.
  OnUiThread([this, index, row] {
    // Rows arrive in order; one that does not follow the list (it was cleared
    // meanwhile) is not shown out of place.
    if (index != m_window.RowCount()) return;
    const int added = m_window.AddRow(Q(row.Name), Q(row.FileSize), Q(row.PageCount), Q(row.PagesToRemove),
                                      Q(row.FilePath), Q(row.Status), row.StateIcon);
    m_window.SetRowPath(added, QByteArray::fromStdString(row.FilePath));
  });
}

void TMainWindowView::ScrollRowIntoView(int index) {
  // Queued behind a RowAdded from the same thread, so a row just added is in the table by the time
  // it is scrolled to.
  OnUiThread([this, index] { m_window.ScrollToRow(index); });
}

void TMainWindowView::SetStatusPanel(int panel, const std::string& text) {
  OnUiThread([this, panel, text = Q(text)] { m_window.SetPanelText(panel, text); });
}

void TMainWindowView::SetProgressPosition(int position) {
  OnUiThread([this, position] { m_window.SetProgressPosition(position); });
}

}  // namespace leafcutter::ui
