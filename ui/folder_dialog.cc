/*
 * Lets the user choose a folder through a tree and a path field that follow each other. The tree's
 * selection alone decides the result: typing changes the selection, a selection made in the tree
 * rewrites the field, and both end in enabling or disabling OK. followingThePath_ stops the typed
 * path from being overwritten by the selection it has just caused.
 */
#include "ui/folder_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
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

  path_ = new QLineEdit;
  path_->setObjectName("Path");
  // textEdited reports only the user's edits, so the setText in TreeSelectionChanged does not come
  // back into PathTyped.
  connect(path_, &QLineEdit::textEdited, this, &FolderDialog::PathTyped);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setDefault(true);  // Enter in the path field confirms, when OK is available
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &FolderDialog::TreeSelectionChanged);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(tree_);
  layout->addWidget(path_);
  layout->addWidget(buttons);
  resize(360, 420);
  setTabOrder(path_, tree_);
  path_->setFocus();
  UpdateOkButton();
}

void FolderDialog::PathTyped(const QString& text) {
  // The selection signal arrives during the calls below, so the flag must be set before them and
  // cleared after. Without it, pasting "/usr/" would select "/usr" and at once rewrite the field
  // to "/usr" under the user's cursor.
  followingThePath_ = true;
  const QFileInfo typed(text);
  if (typed.isAbsolute() && typed.isDir()) {
    SelectFolder(QDir::cleanPath(text));
  } else {
    // Drops the earlier folder while the text names none: going from "/usr" to "/usrx" disables OK
    // instead of leaving it to confirm "/usr".
    tree_->selectionModel()->clearSelection();
  }
  followingThePath_ = false;
}

void FolderDialog::TreeSelectionChanged() {
  if (!followingThePath_) {
    const QString chosen = SelectedFolder();
    if (!chosen.isEmpty()) path_->setText(chosen);
  }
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
  // The prompt uses the locale's text codec, but the result goes through QFile::encodeName because
  // it is a file name for system calls.
  return QFile::encodeName(dialog.SelectedFolder()).toStdString();
}
