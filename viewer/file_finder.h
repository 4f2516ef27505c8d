// The file-finder's controls: a tree of folders and a list of a folder's matching files.
#pragma once

#include <QListWidget>
#include <QTreeView>

#include <string>
#include <vector>

class QFileSystemModel;

namespace lumra {

// True when the name matches any of the mask's patterns ("*.tga;*.tif"; "*" any run of
// characters, "?" any one), without regard to case.
bool MatchesMask(const std::string& name, const std::string& mask);

// The names of the folder's files that match the mask, sorted without regard to case.
std::vector<std::string> ListMatchingFiles(const std::string& folder, const std::string& mask);

struct TFilterEntry {
  std::string Description;
  std::string Mask;
};
// "description|mask|description|mask..." into its entries (a trailing lone description is
// dropped).
std::vector<TFilterEntry> ParseFilter(const std::string& filter);

// The list of image files of one folder. Changing the folder also makes it the process's
// current folder, so bare names taken from the list open relative to it. Only the left mouse
// button and the keyboard select: a right click is for the pop-up menu and opens nothing.
class TRzFileListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TRzFileListBox(QWidget* parent = nullptr);

  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& folder);
  const std::string& Mask() const { return mask_; }
  void SetMask(const std::string& mask);
  // The folder, a separator and the selected name; empty when nothing is selected.
  std::string FileName() const;
  // Lists the folder again.
  void UpdateFileList();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 signals:
  void DirectoryChanged();

 private:
  std::string directory_;
  std::string mask_;
};

// The tree of folders (directories only) from the file system's root.
class TRzDirectoryTree : public QTreeView {
  Q_OBJECT

 public:
  explicit TRzDirectoryTree(QWidget* parent = nullptr);

  std::string Directory() const;
  // Selects and shows the folder; the list connected to the tree follows.
  void SetDirectory(const std::string& folder);
  // The list that always shows the selected folder.
  void SetFileList(TRzFileListBox* list) { fileList_ = list; }

 private:
  void FolderSelected(const QModelIndex& index);

  QFileSystemModel* model_;
  TRzFileListBox* fileList_ = nullptr;
};

}  // namespace lumra
