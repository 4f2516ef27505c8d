// How far a long open has come, in the status bar: once an open has taken longer than a
// moment, a progress bar follows the reader's percentage (or runs busy for a loader that does
// not tell) until the open ends. Quick opens never show it, so it does not flicker.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QProgressBar;
class QStatusBar;

namespace lumra {

class TPictureLoader;

class TLoadProgressIndicator : public QObject {
 public:
  static constexpr int kShowAfterMs = 300;
  static constexpr int kUpdateEveryMs = 50;

  TLoadProgressIndicator(QStatusBar& statusBar, const TPictureLoader& loader);

  void Started();   // an open began
  void Finished();  // it ended, or was cancelled

  QProgressBar* Bar() const { return bar_; }

 private:
  void Update();

  const TPictureLoader& loader_;
  QProgressBar* bar_;
  QTimer timer_;
  QElapsedTimer elapsed_;
};

}  // namespace lumra
