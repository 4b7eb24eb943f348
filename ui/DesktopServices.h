#pragma once
// Small desktop services shared by the windows: the folder chooser, opening a
// file or folder with the desktop's default handler, centring a dialog.

#include <QString>

class QWidget;

namespace leafcutter::ui {

// The folder chooser (title "Select path:", new folders allowed, folders only,
// nothing preselected). It opens in `folder` when that is an existing folder,
// else in the user's home folder (StartFolder). Returns false when the user
// cancels; `folder` is then unchanged.
bool ChooseFolder(QWidget* parent, QString& folder);
// `hint` when it names an existing folder, else the user's home folder: where
// a folder chooser opens, rather than the working folder the program happened
// to be started in (often "/" from a desktop menu).
QString StartFolder(const QString& hint);

// Help.pdf: the first of these that exists, else the first (for the "not
// found" message): beside the program (a build tree), in the data folder
// relative to the program (an installed tree, wherever its prefix), in the
// data folder the build was configured to install into.
QString FindHelpFile(const QString& programDir, const QString& relativeDataDir,
                     const QString& installedDataDir);
// FindHelpFile for this program and its install layout.
QString HelpFilePath();

// Opens an existing file or folder with the desktop's default handler; does
// nothing when `path` does not exist. Returns whether it asked the desktop.
bool OpenWithDesktop(const QString& path);

// Places `dialog` centred over `owner`: left = owner left + (owner width -
// dialog width) / 2, the same for top.
void CentreOver(QWidget* dialog, const QWidget* owner);

// Folder part of a path as far as its last separator, without it ("" when the
// path has none; "/" for a file in the root).
QString ExtractFileDir(const QString& path);
// Name part of a path after its last separator.
QString ExtractFileName(const QString& path);
// `path` with the extension of its name part replaced by `ext` (".csv"), or
// `ext` appended when the name has none.
QString ChangeFileExt(const QString& path, const QString& ext);
// True when `path` names an existing folder.
bool DirectoryExists(const QString& path);

}  // namespace leafcutter::ui
