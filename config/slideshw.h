// The slideshow window: the files of the folder on view, or the playlist, one at a time over
// the whole screen, on a timer or on each key, until a key, a click or the end closes it.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/slide_decoder.h"

class QLabel;
class QTimer;

namespace lumra {

class TSetupForm;
class TSlideImage;

// The show's random order. A 32-bit linear congruential generator: each draw steps the seed
// (seed * 134775813 + 1, modulo 2^32); a draw below m is the upper half of seed * m.
class TSlideRandom {
 public:
  explicit TSlideRandom(uint32_t seed) : seed_(seed) {}
  uint32_t Below(uint32_t m);

 private:
  uint32_t seed_;
};

// Milliseconds since midnight, UTC: the seed of a show's order.
uint32_t TimeOfDaySeed();

// Exchanges each entry i in turn with an entry j drawn below n - 1 (never the last one): a
// permutation, though not a uniformly drawn one, which a known seed always repeats.
void ShuffleList(std::vector<std::string>& list, uint32_t seed);

// "%d / %d - %s": the slide's number from 1, the number of slides and the entry as listed.
std::string CounterText(int number, int count, const std::string& entry);

// What the slideshow reaches of the windows around it, which sit above it.
struct TSlideShowLinks {
  QWidget* Owner = nullptr;     // the main window: the show covers the screen it is on
  TSetupForm* Setup = nullptr;  // the settings' controls and the playlist editor
  std::function<std::vector<std::string>()> FolderEntries;  // the main window's file list, in its order
};

class TSlideShowForm : public QWidget {
  Q_OBJECT

 public:
  explicit TSlideShowForm(const TSlideShowLinks& links);
  ~TSlideShowForm() override;

  // ---- Controls ----
  TSlideImage* Image1;
  QLabel* Label1;
  QTimer* Timer1;

  // ---- State of the running show ----
  std::vector<std::string> SlideList;
  int SlideIndex = 0;       // the slide the next step shows
  bool ShowClosed = true;   // while set, no step re-arms the timer

  // The seed of a shuffled show, and the milliseconds per second of delay (tests shorten it).
  std::function<uint32_t()> ShuffleSeed = TimeOfDaySeed;
  int DelayUnitMs = 1000;
  // Off, each slide is read when it is due, as it would be without the worker: what reading
  // ahead saves is measured against that.
  bool ReadAhead = true;

  // Covers the main window's screen; the show starts as the window shows (FormShow).
  void Open();

  // ---- Handlers ----
  void FormShow();
  void Timer1Timer();
  void FormKeyPress();
  void Image1Click();
  void FormClose();
  void ShowNextSlide();
  void ShuffleSlides();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void FillSlideList();
  TSlideLayout CurrentLayout() const;
  void ShowSlide(TDecodedSlide slide);
  void DecodeAhead();
  void ArmTimer(int milliseconds);

  TSlideShowLinks links_;
  TSlideDecoder decoder_;
};

}  // namespace lumra
