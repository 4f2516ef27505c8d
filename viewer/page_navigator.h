// Files of several images in the main window: the pages of a multi-page TIFF or the frames of
// a GIF. The status bar says which page is on view, two commands move between pages, and an
// animated GIF plays with its delays while the setting asks for it.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"

class QAction;
class QLabel;
class QTimer;

namespace lumra {

class TGIFGraphic;
class TMainForm;

class TPageNavigator : public QObject {
 public:
  explicit TPageNavigator(TMainForm& form);
  ~TPageNavigator() override;

  QAction* PreviousPage1;  // Ctrl+Page Up
  QAction* NextPage1;      // Ctrl+Page Down
  QLabel* PagePanel;       // "Page 2 of 3" in the status bar, hidden for files of one image
  QTimer* FrameTimer;      // single-shot, armed with the delay of the frame on view

  // The opening path's two hooks. The load asks which image of the file to load (0 unless a
  // page command reopens the file) and so tells which reader class it took; once the picture
  // (or the failure) is shown, PictureShown counts the pages and starts an animation.
  uint32_t ImageIndexToLoad(const std::string& fileName, const std::string& extension);
  void PictureShown(const std::string& fileName);

  // Reopens the file on view at that page (0 = the first), through the window's own open.
  void ShowPage(uint32_t index);
  void PreviousPage1Click();
  void NextPage1Click();

  uint32_t PageIndex() const { return pageIndex_; }
  uint32_t PageCount() const { return pageCount_; }
  bool Playing() const { return player_ != nullptr; }
  // The frame timer's tick: shows the next frame, after the last the first.
  void FrameTimerTimer();
  void StopPlaying();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TLoadedImage {
    std::string FileName;
    std::string Extension;  // of the reader class that loaded it
    uint32_t Index = 0;
    bool PageCommand = false;  // a page command reopened the file
  };

  void ShowPageState();
  void StartPlaying();
  void ShowFrame();
  void ArmFrameTimer();
  bool MayPlay() const;

  TMainForm& form_;
  std::unique_ptr<TLoadedImage> loading_;    // between the two hooks
  std::unique_ptr<TLoadedImage> requested_;  // a page command's, until its load asks
  std::string fileName_, extension_;         // of the file on view when it has pages
  uint32_t pageIndex_ = 0;
  uint32_t pageCount_ = 0;

  // The animation playing: the file stays open and the reader composes frame after frame.
  std::unique_ptr<TFileStream> animationFile_;
  std::unique_ptr<TGIFGraphic> player_;
  std::vector<uint16_t> delays_;  // hundredths of a second after each frame
};

}  // namespace lumra
