#pragma once
// Shared fixture: a settings file in a temporary folder, message boxes that
// record what they were asked to show, and the windows created in program order.

#include "ui/CropAreaDialog.h"
#include "ui/FolderBrowserDialog.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/OutputOptionsDialog.h"
#include "ui/PageSelectionDialog.h"
#include "ui/SettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace leafcutter::ui::test {

struct ShownMessage {
  QString kind;  // "warning", "error", "information", "question"
  QString caption;
  QString text;
};

class FakeMessages : public IMessageBoxes {
 public:
  void Warning(const QString& c, const QString& t) override { shown.push_back({"warning", c, t}); }
  void Error(const QString& c, const QString& t) override { shown.push_back({"error", c, t}); }
  void Information(const QString& c, const QString& t) override { shown.push_back({"information", c, t}); }
  bool QuestionYesNo(const QString& c, const QString& t) override {
    shown.push_back({"question", c, t});
    return answerYes;
  }
  // Answers of the password dialog in order (a null text: Skip; Skip once they run out).
  std::optional<QString> Password(const QString& c, const QString& t) override {
    shown.push_back({"password", c, t});
    const QString answer = passwords.isEmpty() ? QString() : passwords.takeFirst();
    if (answer.isNull()) return std::nullopt;
    return answer;
  }
  std::vector<ShownMessage> shown;
  bool answerYes = true;
  QStringList passwords;
};

// Restores the default locale when a test changes it.
class LocaleGuard {
 public:
  explicit LocaleGuard(const QLocale& locale) : m_saved(QLocale()) { QLocale::setDefault(locale); }
  ~LocaleGuard() { QLocale::setDefault(m_saved); }

 private:
  QLocale m_saved;
};

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    CreateWindows();
  }

  QString SettingsPath() const { return dir.filePath(QStringLiteral("leafcutter.ini")); }

  // Windows in start-up order; the store is re-opened from the same file, as a
  // new session would.
  void CreateWindows() {
    window.reset();
    store = std::make_unique<TSettingsStore>(SettingsPath());
    window = std::make_unique<TMainWindow>(*store, messages);
    pageSelection = new TPageSelectionDialog(*store, messages, window.get());
    new TCropAreaDialog(window.get());
    outputOptions = new TOutputOptionsDialog(*store, messages, window.get());
    folderBrowser = new TFolderBrowserDialog(window.get());
    window->AttachDialogs(pageSelection, outputOptions, folderBrowser);
  }

  QString Stored(const char* name) const { return store->Read(QString::fromLatin1(name)); }
  void Store(const char* name, const QString& value) { store->Write(QString::fromLatin1(name), value); }

  // One folder per test process (CTest runs the tests in parallel processes).
  QTemporaryDir dir{QDir::tempPath() +
                    QStringLiteral("/leafcutter-ui-%1-XXXXXX").arg(QCoreApplication::applicationPid())};
  FakeMessages messages;
  std::unique_ptr<TSettingsStore> store;
  std::unique_ptr<TMainWindow> window;
  TPageSelectionDialog* pageSelection = nullptr;
  TOutputOptionsDialog* outputOptions = nullptr;
  TFolderBrowserDialog* folderBrowser = nullptr;
};

}  // namespace leafcutter::ui::test
