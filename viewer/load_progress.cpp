/*
 * Shows a status-bar progress bar while a picture opens. Started starts a clock and a 50 ms timer.
 * Each tick of Update does nothing until 300 ms have passed, then reads the loader's percentage
 * and shows the bar. Finished stops the timer and hides the bar.
 */
#include "viewer/load_progress.h"

#include <QProgressBar>
#include <QStatusBar>

#include "viewer/picture_loader.h"

namespace lumra {

TLoadProgressIndicator::TLoadProgressIndicator(QStatusBar& statusBar, const TPictureLoader& loader)
    : QObject(&statusBar), loader_(loader), bar_(new QProgressBar(&statusBar)) {
  bar_->setObjectName("LoadProgress");
  bar_->setMaximumWidth(150);
  bar_->setMaximumHeight(statusBar.fontMetrics().height());
  bar_->setTextVisible(false);
  bar_->hide();
  statusBar.addPermanentWidget(bar_);
  timer_.setInterval(kUpdateEveryMs);
  connect(&timer_, &QTimer::timeout, this, &TLoadProgressIndicator::Update);
}

void TLoadProgressIndicator::Started() {
  bar_->hide();
  elapsed_.start();
  timer_.start();
}

void TLoadProgressIndicator::Finished() {
  timer_.stop();
  bar_->hide();
}

void TLoadProgressIndicator::Update() {
  if (elapsed_.elapsed() < kShowAfterMs) return;
  const int percent = loader_.PercentDone();
  // A negative percentage means the progress is unknown; a range of 0 to 0 makes Qt draw a busy
  // bar instead.
  if (percent < 0) {
    bar_->setRange(0, 0);  // busy: the loader does not say how far it is
  } else {
    bar_->setRange(0, 100);
    bar_->setValue(percent);
  }
  bar_->show();
}

}  // namespace lumra
