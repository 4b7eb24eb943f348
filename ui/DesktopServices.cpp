/*
 * Chooses folders, opens paths with the desktop and takes path strings apart. ChooseFolder() sends
 * the current folder through StartFolder(), which uses DirectoryExists() to decide on the home
 * folder instead. HelpFilePath() passes the program's own folders to FindHelpFile(). The Extract
 * functions and ChangeFileExt() work on the text alone, with '/' as separator, and never look at
 * the disk.
 */
#include "ui/DesktopServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

namespace leafcutter::ui {

QString StartFolder(const QString& hint) { return DirectoryExists(hint) ? hint : QDir::homePath(); }

QString FindHelpFile(const QString& programDir, const QString& relativeDataDir,
                     const QString& installedDataDir) {
  const QString name = QStringLiteral("Help.pdf");
  const QString candidates[] = {
      QDir(programDir).filePath(name),
      QDir::cleanPath(QDir(programDir).filePath(relativeDataDir + QLatin1Char('/') + name)),
      QDir(installedDataDir).filePath(name)};
  for (const QString& c : candidates)
    if (QFileInfo(c).isFile()) return c;
  return candidates[0];
}

QString HelpFilePath() {
  return FindHelpFile(QCoreApplication::applicationDirPath(), QStringLiteral(LEAFCUTTER_RELATIVE_DATA_DIR),
                      QStringLiteral(LEAFCUTTER_INSTALLED_DATA_DIR));
}

bool ChooseFolder(QWidget* parent, QString& folder) {
  const QString chosen =
      QFileDialog::getExistingDirectory(parent, QStringLiteral("Select path:"), StartFolder(folder),
                                        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // An empty result means the user cancelled.
  if (chosen.isEmpty()) return false;
  folder = chosen;
  return true;
}

bool OpenWithDesktop(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  // The path is made absolute because a file URL cannot depend on the working folder.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void CentreOver(QWidget* dialog, const QWidget* owner) {
  if (!dialog || !owner) return;
  const QRect o = owner->frameGeometry();
  const QSize d = dialog->frameGeometry().size();
  // A dialog larger than its owner gets a negative half-difference and sticks out evenly on both
  // sides.
  dialog->move(o.left() + (o.width() - d.width()) / 2, o.top() + (o.height() - d.height()) / 2);
}

QString ExtractFileDir(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return {};
  if (slash == 0) return QStringLiteral("/");
  return path.left(slash);
}

// Without a separator the index is -1, so the whole path is returned.
QString ExtractFileName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString ChangeFileExt(const QString& path, const QString& ext) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot before the last separator belongs to a folder: "/a.b/c" becomes "/a.b/c.csv".
  if (dot > slash) return path.left(dot) + ext;
  return path + ext;
}

bool DirectoryExists(const QString& path) {
  if (path.isEmpty()) return false;
  return QFileInfo(path).isDir();
}

}  // namespace leafcutter::ui
