/*
 * Offers a modal folder tree over a file system model and gives the choice back as a path. The
 * constructor selects the home folder through SelectFolder, and each show centres the current item
 * once the tree has its layout. The caller reads the folder and the check box after exec()
 * returns; both live in the widgets, so they carry over to the next run.
 */
#include "ui/FolderBrowserDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace leafcutter::ui {

TFolderBrowserDialog::TFolderBrowserDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormBrowse"));
  setWindowTitle(QStringLiteral("Browse For Folder"));
  setModal(true);

  Model = new QFileSystemModel(this);
  Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  Model->setRootPath(QDir::rootPath());

  TreeFolders = new QTreeView(this);
  TreeFolders->setModel(Model);
  TreeFolders->setRootIndex(Model->index(QDir::rootPath()));
  TreeFolders->setHeaderHidden(true);
  for (int c = 1; c < Model->columnCount(); ++c) TreeFolders->hideColumn(c);
  TreeFolders->setSelectionMode(QAbstractItemView::SingleSelection);

  CheckboxSubfolders = new QCheckBox(QStringLiteral("Inlcude Subfolders"), this);
  ButtonOk = new QPushButton(QStringLiteral("OK"), this);
  ButtonClose = new QPushButton(QStringLiteral("Close"), this);
  ButtonOk->setDefault(true);
  // Without this, Close would become the default button when focused, and Enter would reject the
  // dialog.
  ButtonClose->setAutoDefault(false);
  for (QPushButton* b : {ButtonOk, ButtonClose}) b->setMinimumWidth(80);

  auto* root = new QVBoxLayout(this);
  root->addWidget(TreeFolders, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(CheckboxSubfolders);
  bottom->addStretch(1);
  bottom->addWidget(ButtonOk);
  bottom->addWidget(ButtonClose);
  root->addLayout(bottom);

  connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(TreeFolders, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    TreeFolders->setExpanded(index, !TreeFolders->isExpanded(index));
  });

  SelectFolder(QDir::homePath());
  resize(380, 440);
}

QString TFolderBrowserDialog::SelectedFolder() const {
  const QModelIndex index = TreeFolders->currentIndex();
  if (!index.isValid()) return {};
  const QString path = Model->filePath(index);
  // Checked on disk again, because the folder may have gone since it was selected; the result is
  // then empty.
  return QFileInfo(path).isDir() ? path : QString();
}

bool TFolderBrowserDialog::SelectFolder(const QString& folder) {
  if (!QFileInfo(folder).isDir()) return false;
  // A relative path is resolved against the working directory first, so the model is asked for an
  // absolute one.
  const QModelIndex index = Model->index(QFileInfo(folder).absoluteFilePath());
  if (!index.isValid()) return false;
  TreeFolders->setCurrentIndex(index);
  TreeFolders->scrollTo(index);
  TreeFolders->expand(index);
  return true;
}

void TFolderBrowserDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Falls back to the home folder only if no item is current; an earlier choice stays.
  if (!TreeFolders->currentIndex().isValid()) SelectFolder(QDir::homePath());
  TreeFolders->scrollTo(TreeFolders->currentIndex(), QAbstractItemView::PositionAtCenter);
}

bool TFolderBrowserDialog::IncludeSubfolders() const { return CheckboxSubfolders->isChecked(); }

}  // namespace leafcutter::ui
