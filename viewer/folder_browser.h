// Stepping through the folder on view: the previous and next image of the file list, in its
// order and with its filter, and the first and last. The list's selection follows each step,
// and the images around the one on view are decoded ahead, so that a step shows its image at
// once. The steps stop at the ends of the list; they do not wrap round.
#pragma once

#include <QObject>

#include <string>
#include <vector>

#include "viewer/picture_loader.h"

class QAction;

namespace lumra {

class TMainForm;
class TPreloadCache;

class TFolderBrowser : public QObject {
 public:
  explicit TFolderBrowser(TMainForm& form);
  ~TFolderBrowser() override;

  QAction* PreviousImage1;  // Page Up, Backspace
  QAction* NextImage1;      // Page Down, Space
  QAction* FirstImage1;     // Home
  QAction* LastImage1;      // End
  TPreloadCache* Preloads;

  void PreviousImage1Click();
  void NextImage1Click();
  void FirstImage1Click();
  void LastImage1Click();

  // The opening path's hooks: an open takes the file's picture when it was decoded ahead, and
  // once a picture (or a failure) is on view the files around it are decoded ahead.
  bool TakePreloaded(const std::string& fileName, TLoadedPicture& picture);
  void PictureShown() { DecodeAround(); }
  // Decodes the files around the one on view, as many as the setting says.
  void DecodeAround();
  // The same, dropping what was decoded before: a setting that changes the pictures changed.
  void DecodeAroundAgain();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowRow(int row);
  int RowOnView() const;
  std::string FileAt(int row) const;
  std::vector<std::string> FilesAround(int row) const;
  int PreloadBudget() const;

  TMainForm& form_;
  int lastStep_ = 1;  // +1 after a step forwards, -1 after one backwards: that way is preloaded first
};

}  // namespace lumra
