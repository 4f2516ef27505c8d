// The directory picker: a folder tree and "Include Subdirectories"; OK adds the folder's image
// files to the playlist editor. Created once, shown without being modal and hidden again.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace lumra {

class Tseldir : public QDialog {
  Q_OBJECT

 public:
  // What OK does with the chosen folder and the state of "Include Subdirectories".
  using TAddDirectory = std::function<void(const std::string& folder, bool includeSubfolders)>;
  explicit Tseldir(TAddDirectory addDirectory, QWidget* owner = nullptr);

  QTreeView* dirtoadd;
  QCheckBox* incsubdir;
  QPushButton* button;   // OK
  QPushButton* Button1;  // Cancel

  void FormCreate();
  void buttonClick();
  void Button1Click();

  // The folder selected in the tree (empty when none is).
  std::string SelectedFolder() const;
  void SelectFolder(const std::string& folder);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void KeepSelectionInView();

  QFileSystemModel* folders_;
  bool followSelection_ = false;  // the selection set by code is kept in view while the tree loads
  TAddDirectory addDirectory_;
};

}  // namespace lumra
