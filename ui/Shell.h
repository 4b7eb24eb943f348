#pragma once
// Small desktop services shared by the windows: the folder chooser, opening a
// file or folder with the desktop's default handler, centring a dialog.

#include <QString>

class QWidget;

namespace leafcutter::ui {

// The folder chooser (title "Select path:", new folders allowed, folders only,
// nothing preselected). Returns false when the user cancels.
bool ChooseFolder(QWidget* parent, QString& folder);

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
