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

TFormBrowse::TFormBrowse(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormBrowse"));
  setWindowTitle(QStringLiteral("Browse For Folder"));
  setModal(true);

  Model = new QFileSystemModel(this);
  Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  Model->setRootPath(QDir::rootPath());

  ShellTreeView = new QTreeView(this);
  ShellTreeView->setModel(Model);
  ShellTreeView->setRootIndex(Model->index(QDir::rootPath()));
  ShellTreeView->setHeaderHidden(true);
  for (int c = 1; c < Model->columnCount(); ++c) ShellTreeView->hideColumn(c);
  ShellTreeView->setSelectionMode(QAbstractItemView::SingleSelection);

  CheckBoxSubFolders = new QCheckBox(QStringLiteral("Inlcude Subfolders"), this);
  BitBtnOK = new QPushButton(QStringLiteral("OK"), this);
  BitBtnClose = new QPushButton(QStringLiteral("Close"), this);
  BitBtnOK->setDefault(true);
  BitBtnClose->setAutoDefault(false);
  for (QPushButton* b : {BitBtnOK, BitBtnClose}) b->setMinimumWidth(80);

  auto* root = new QVBoxLayout(this);
  root->addWidget(ShellTreeView, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(CheckBoxSubFolders);
  bottom->addStretch(1);
  bottom->addWidget(BitBtnOK);
  bottom->addWidget(BitBtnClose);
  root->addLayout(bottom);

  connect(BitBtnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(ShellTreeView, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    ShellTreeView->setExpanded(index, !ShellTreeView->isExpanded(index));
  });

  SelectFolder(QDir::homePath());
  resize(380, 440);
}

QString TFormBrowse::SelectedFolder() const {
  const QModelIndex index = ShellTreeView->currentIndex();
  if (!index.isValid()) return {};
  const QString path = Model->filePath(index);
  return QFileInfo(path).isDir() ? path : QString();
}

bool TFormBrowse::SelectFolder(const QString& folder) {
  if (!QFileInfo(folder).isDir()) return false;
  const QModelIndex index = Model->index(QFileInfo(folder).absoluteFilePath());
  if (!index.isValid()) return false;
  ShellTreeView->setCurrentIndex(index);
  ShellTreeView->scrollTo(index);
  ShellTreeView->expand(index);
  return true;
}

void TFormBrowse::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!ShellTreeView->currentIndex().isValid()) SelectFolder(QDir::homePath());
  ShellTreeView->scrollTo(ShellTreeView->currentIndex(), QAbstractItemView::PositionAtCenter);
}

bool TFormBrowse::IncludeSubfolders() const { return CheckBoxSubFolders->isChecked(); }

}  // namespace leafcutter::ui
