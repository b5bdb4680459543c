// The modal folder chooser with which the user picks a folder of the file system.
#pragma once

#include <QDialog>

#include "common/bytes.h"

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

// A prompt above the tree of the file system's folders, starting at "/" with no
// folder preselected, a path field below the tree, and the buttons "OK" and
// "Cancel". The path field has the keyboard focus at the start: a full path typed
// or pasted there selects that folder in the tree as it is typed, and Enter
// confirms it; a folder chosen in the tree fills the field. OK is available only
// while a folder is selected, so never for a path that is no existing folder.
class FolderDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FolderDialog(const QString& prompt, QWidget* owner = nullptr);

  // Selects the folder at path in the tree, as a click on it would.
  void SelectFolder(const QString& path);

  // The path field.
  QLineEdit* PathField() const { return path_; }

  // The selected folder's full path; empty while none is selected.
  QString SelectedFolder() const;

 private:
  void UpdateOkButton();
  void PathTyped(const QString& text);
  void TreeSelectionChanged();

  QFileSystemModel* folders_;
  QTreeView* tree_;
  QLineEdit* path_;
  QPushButton* ok_;
  bool followingThePath_ = false;  // the tree's selection follows the typed path
};

// Shows a FolderDialog with prompt (in the locale's encoding) until the user closes
// it. Returns the chosen folder's full path as file-system bytes, or "" when the
// user cancels.
Bytes BrowseForFolder(const Bytes& prompt, QWidget* owner = nullptr);
