#include "viewer/page_navigator.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "config/configur.h"
#include "config/slideshw.h"
#include "imaging/open_picture.h"
#include "imaging/readers/gif.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "viewer/image_control.h"
#include "viewer/main_form.h"
#include "viewer/main_texts.h"

namespace lumra {

namespace {

constexpr const char* kAnimatedExtension = "gif";
constexpr int kPagePanelWidth = 100;  // "Page 100 of 100" with room to spare

// Delays of 0 and 1 hundredths are too short to mean what they say: files that give them
// expect the 10 frames a second that web browsers show.
int FrameDelayMs(uint16_t hundredths) { return hundredths <= 1 ? 100 : hundredths * 10; }

QAction* NewPageAction(QWidget& window, const char* name, const char* caption, QKeySequence keys) {
  auto* action = new QAction(QString::fromUtf8(caption), &window);
  action->setObjectName(name);
  action->setShortcut(keys);
  action->setEnabled(false);
  window.addAction(action);  // the keys work wherever the focus is in the window
  return action;
}

}  // namespace

TPageNavigator::TPageNavigator(TMainForm& form) : QObject(&form), form_(form) {
  namespace t = main_texts;
  PreviousPage1 = NewPageAction(form, "PreviousPage1", t::PrevPageBtnHint, QKeySequence(Qt::CTRL | Qt::Key_PageUp));
  NextPage1 = NewPageAction(form, "NextPage1", t::NextPageBtnHint, QKeySequence(Qt::CTRL | Qt::Key_PageDown));
  connect(PreviousPage1, &QAction::triggered, this, [this] { RunHandler([this] { PreviousPage1Click(); }); });
  connect(NextPage1, &QAction::triggered, this, [this] { RunHandler([this] { NextPage1Click(); }); });

  PagePanel = new QLabel(form.StatusBar1);
  PagePanel->setObjectName("PagePanel");
  PagePanel->setAlignment(Qt::AlignCenter);
  PagePanel->setMinimumWidth(kPagePanelWidth);
  PagePanel->hide();
  form.StatusBar1->addWidget(PagePanel);

  FrameTimer = new QTimer(this);
  FrameTimer->setObjectName("FrameTimer");
  FrameTimer->setSingleShot(true);
  FrameTimer->setTimerType(Qt::PreciseTimer);
  connect(FrameTimer, &QTimer::timeout, this, [this] { RunHandler([this] { FrameTimerTimer(); }); });
  // The slideshow covers the window: an animation under it would only cost time.
  connect(form.SlideShow1, &QAction::triggered, this, [this] { StopPlaying(); });
  form.installEventFilter(this);
}

TPageNavigator::~TPageNavigator() = default;

void TMainForm::CreatePageNavigator() {
  Pages = new TPageNavigator(*this);
  ToolBar1->addSeparator();
  PrevPageBtn = AddToolButton("PrevPageBtn", "prevpage", main_texts::PrevPageBtnHint, Pages->PreviousPage1);
  NextPageBtn = AddToolButton("NextPageBtn", "nextpage", main_texts::NextPageBtnHint, Pages->NextPage1);
}

// ---- The opening path's hooks ----

uint32_t TPageNavigator::ImageIndexToLoad(const std::string& fileName, const std::string& extension) {
  StopPlaying();
  uint32_t index = 0;
  const bool pageCommand = requested_ && requested_->FileName == fileName;
  if (pageCommand) index = requested_->Index;
  requested_.reset();
  loading_ = std::make_unique<TLoadedImage>(TLoadedImage{fileName, extension, index, pageCommand});
  return index;
}

// A file the readers did not load, or whose load failed, has no pages; a page command's
// reopening keeps the count it knows, and leaves an animation at the frame it asked for.
void TPageNavigator::PictureShown(const std::string& fileName) {
  StopPlaying();
  requested_.reset();
  const std::unique_ptr<TLoadedImage> loaded = std::move(loading_);
  if (!loaded || loaded->FileName != fileName || form_.Image1->Bitmap().Empty()) {
    fileName_.clear();
    pageCount_ = pageIndex_ = 0;
  } else {
    const bool samePages = loaded->PageCommand && loaded->FileName == fileName_ && loaded->Extension == extension_;
    fileName_ = loaded->FileName;
    extension_ = loaded->Extension;
    pageIndex_ = loaded->Index;
    if (!samePages) {
      try {
        pageCount_ = PictureImageCount(fileName_, extension_);
      } catch (const Exception&) {
        pageCount_ = 1;  // it loaded: one image at least
      }
    }
  }
  ShowPageState();
  if (loaded && !loaded->PageCommand && pageCount_ > 1 && extension_ == kAnimatedExtension && MayPlay()) StartPlaying();
}

// ---- Moving between pages ----

void TPageNavigator::ShowPage(uint32_t index) {
  if (index >= pageCount_) return;
  StopPlaying();
  requested_ = std::make_unique<TLoadedImage>(TLoadedImage{fileName_, extension_, index, true});
  const std::string fileName = fileName_;  // the open replaces it
  form_.OpenImageFile(fileName);
}

void TPageNavigator::PreviousPage1Click() {
  if (pageIndex_ > 0) ShowPage(pageIndex_ - 1);
}

void TPageNavigator::NextPage1Click() { ShowPage(pageIndex_ + 1); }

void TPageNavigator::ShowPageState() {
  const bool pages = pageCount_ > 1;
  PagePanel->setVisible(pages);
  if (pages) {
    PagePanel->setText(QString::fromStdString(form_.PageStatusText).arg(pageIndex_ + 1).arg(pageCount_));
  }
  PreviousPage1->setEnabled(pages && pageIndex_ > 0);
  NextPage1->setEnabled(pages && pageIndex_ + 1 < pageCount_);
}

// ---- Playing an animation ----

bool TPageNavigator::MayPlay() const {
  const bool slideShowRunning = form_.SlideShowForm && form_.SlideShowForm->isVisible();
  const bool settingAllows = !form_.SetupForm || form_.SetupForm->PlayAnimations->isChecked();
  return settingAllows && !slideShowRunning && !form_.isMinimized();
}

// The first frame as shown replaces the file's first image: a frame smaller than the screen
// of the animation takes its place on it.
void TPageNavigator::StartPlaying() {
  try {
    animationFile_ = std::make_unique<TFileStream>(fileName_, fmOpenRead | fmShareDenyWrite);
    player_ = std::make_unique<TGIFGraphic>();
    delays_ = player_->FrameDelays(*animationFile_);
    player_->LoadFirstFrame(*animationFile_);
  } catch (const Exception&) {
    StopPlaying();  // the file as it was loaded stays on view
    return;
  }
  pageIndex_ = 0;
  ShowFrame();
}

void TPageNavigator::FrameTimerTimer() {
  if (!player_) return;
  if (!MayPlay()) {
    StopPlaying();
    return;
  }
  try {
    if (pageIndex_ + 1 < delays_.size() && player_->LoadNextFrame(*animationFile_)) {
      ++pageIndex_;
    } else {
      animationFile_->SetPosition(0);
      player_->LoadFirstFrame(*animationFile_);
      pageIndex_ = 0;
    }
  } catch (const Exception&) {
    StopPlaying();  // a broken frame ends the animation on the last good one
    return;
  }
  ShowFrame();
}

// The window shows a copy: the player keeps its screen to draw the next frame on.
void TPageNavigator::ShowFrame() {
  TBitmap frame;
  frame.Assign(*player_);
  form_.Image1->TakePicture(frame);
  if (form_.NaturalWidth != player_->Width() || form_.NaturalHeight != player_->Height()) {
    form_.NaturalWidth = player_->Width();
    form_.NaturalHeight = player_->Height();
    form_.LayoutImage();
  }
  ShowPageState();
  ArmFrameTimer();
}

void TPageNavigator::ArmFrameTimer() {
  if (pageIndex_ < delays_.size()) FrameTimer->start(FrameDelayMs(delays_[pageIndex_]));
}

void TPageNavigator::StopPlaying() {
  FrameTimer->stop();
  player_.reset();
  animationFile_.reset();
  delays_.clear();
}

// A minimised window shows nothing: the animation waits until it is back.
bool TPageNavigator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &form_ && event->type() == QEvent::WindowStateChange && player_) {
    if (form_.isMinimized()) {
      FrameTimer->stop();
    } else if (!FrameTimer->isActive()) {
      ArmFrameTimer();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace lumra
