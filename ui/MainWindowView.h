#pragma once
// Connects the Qt main window to the toolkit-free controller: implements the
// controller's view on top of TMainWindow and routes the window's commands
// into the controller's handlers. Worker-thread view calls are queued onto the
// user-interface thread; the controller's completions are dispatched there too.

#include "app/JobListController.h"
#include "ui/FileIntake.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace leafcutter::ui {

// The password dialog of an encrypted file that is added: its caption, and
// the text shown after the file's path.
inline constexpr const char* kPasswordCaption = "Password";
inline constexpr const char* kPasswordPromptTail = " is protected by a password. Enter it to add the file.";

class IMessageBoxes;
class TMainWindow;

class TMainWindowView final : public QObject, public app::IJobListView {
  Q_OBJECT
 public:
  // Borrows the window, the message boxes and the runner (all must outlive
  // this object) and owns the controller. Connects the window's commands,
  // installs the busy test and the close handler, and runs the controller's
  // WindowCreated. `endProgram` ends the program (default: quit the application's
  // event loop); tests pass their own.
  TMainWindowView(TMainWindow& window, IMessageBoxes& messages, app::IJobRunner& runner, TFileIntake intake,
                  std::function<void()> endProgram = {});
  // Destroys the controller first (it cancels and waits for a busy worker
  // while this view still answers its calls), then detaches from the window.
  ~TMainWindowView() override;

  app::TJobListController& Controller() { return *m_controller; }

  // The window's Start: takes the current control values, then runs the checks.
  void Start();
  // The window's close request; true when the window may close.
  bool Close();

  // --- app::IJobListView ---------------------------------------------------
  app::MessageAnswer ShowMessage(const std::string& text, const std::string& caption, app::MessageIcon icon,
                                 bool yesNo) override;
  void ShowRows(const std::vector<app::Job>& rows) override;
  void ShowSelection(int current, const std::vector<int>& selected) override;
  void FocusList() override;
  void SetCommandEnabled(app::Command command, bool enabled) override;
  void OpenOptionsDialog() override;
  void OpenPageSelectionDialog(int row) override;
  void ShowBusyIndicator(bool visible) override;
  void ShowProgress(bool visible) override;
  void SetProgressRange(int min, int max) override;
  void HideWindow() override;
  void StartTimer(int ms) override;
  void EndProgram() override;
  std::optional<std::string> AskPassword(const std::string& path) override;
  void RowUpdated(int index, const app::Job& row) override;
  void RowAdded(int index, const app::Job& row) override;
  void ScrollRowIntoView(int index) override;
  void SetStatusPanel(int panel, const std::string& text) override;
  void SetProgressPosition(int position) override;

 private:
  // Runs f here when called on the user-interface thread, otherwise queues it
  // there without waiting.
  void OnUiThread(std::function<void()> f);
  void Intake(TIntakeRequest request);
  void SelectionChanged(int current, const QList<int>& selected);

  TMainWindow& m_window;
  IMessageBoxes& m_messages;
  TFileIntake m_intake;
  std::function<void()> m_endProgram;
  // Set while the controller's list or selection is copied into the window, so
  // the window's selection signals do not feed back into the controller.
  bool m_applying = false;
  std::unique_ptr<app::TJobListController> m_controller;
};

}  // namespace leafcutter::ui
