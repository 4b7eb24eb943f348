#pragma once
// The folder browser of "Add Folder": a tree of folders, "Inlcude Subfolders",
// "OK" and "Close". It only chooses; adding the folder's files is the caller's.

#include <QDialog>

class QCheckBox;
class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace leafcutter::ui {

class TFolderBrowserDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TFolderBrowserDialog(QWidget* parent = nullptr);

  // Folder of the selected tree item; empty when nothing is selected.
  QString SelectedFolder() const;
  // Selects and reveals `folder` in the tree; false when it is not a folder.
  bool SelectFolder(const QString& folder);
  bool IncludeSubfolders() const;

  QTreeView* TreeFolders;
  QFileSystemModel* Model;
  QCheckBox* CheckboxSubfolders;
  QPushButton* ButtonOk;
  QPushButton* ButtonClose;

 protected:
  // Reveals the selected folder (the home folder at first) once the tree has
  // its size; scrolling in the constructor would leave the tree at "/".
  void showEvent(QShowEvent* event) override;
};

}  // namespace leafcutter::ui
