// The modal folder chooser with which the user picks a folder of the file system.
#pragma once

#include <QDialog>

#include "common/bytes.h"

class QFileSystemModel;
class QPushButton;
class QTreeView;

// A prompt above the tree of the file system's folders, starting at "/" with no
// folder preselected, and the buttons "OK" and "Cancel". OK is available only
// while a folder is selected.
class FolderDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FolderDialog(const QString& prompt, QWidget* owner = nullptr);

  // Selects the folder at path in the tree, as a click on it would.
  void SelectFolder(const QString& path);

  // The selected folder's full path; empty while none is selected.
  QString SelectedFolder() const;

 private:
  void UpdateOkButton();

  QFileSystemModel* folders_;
  QTreeView* tree_;
  QPushButton* ok_;
};

// Shows a FolderDialog with prompt (in the locale's encoding) until the user closes
// it. Returns the chosen folder's full path as file-system bytes, or "" when the
// user cancels.
Bytes BrowseForFolder(const Bytes& prompt, QWidget* owner = nullptr);
