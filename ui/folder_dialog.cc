#include "ui/folder_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/text_codec.h"

FolderDialog::FolderDialog(const QString& prompt, QWidget* owner) : QDialog(owner) {
  setWindowTitle(tr("Browse for Folder"));
  setWindowModality(Qt::ApplicationModal);
  auto* label = new QLabel(prompt);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);

  folders_ = new QFileSystemModel(this);
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folders_->setRootPath("/");
  tree_ = new QTreeView;
  tree_->setModel(folders_);
  tree_->setHeaderHidden(true);
  for (int column = 1; column < folders_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->expand(folders_->index("/"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &FolderDialog::UpdateOkButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(tree_);
  layout->addWidget(buttons);
  resize(360, 420);
  UpdateOkButton();
}

void FolderDialog::SelectFolder(const QString& path) {
  QModelIndex index = folders_->index(path);
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

QString FolderDialog::SelectedFolder() const {
  // The tree makes a row current when it gets the focus; only a selected row counts.
  QModelIndexList selected = tree_->selectionModel()->selectedRows();
  if (selected.size() != 1 || !folders_->isDir(selected[0])) return {};
  return folders_->filePath(selected[0]);
}

void FolderDialog::UpdateOkButton() { ok_->setEnabled(!SelectedFolder().isEmpty()); }

Bytes BrowseForFolder(const Bytes& prompt, QWidget* owner) {
  FolderDialog dialog(TextCodec::ForLocale().Decode(prompt), owner);
  if (dialog.exec() != QDialog::Accepted) return {};
  return QFile::encodeName(dialog.SelectedFolder()).toStdString();
}
