// Decoding slides ahead: the next slide of a show is read on a worker thread while the
// current one is on screen, so a large file costs its reading time once, off the screen's
// clock. Only images (never widgets) cross between the threads.
#pragma once

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/latest_job_worker.h"
#include "platform/warnings.h"

namespace lumra {

// The size a picture takes on a slide: fitted to the client area (FitPercent) when it reaches
// an edge of it or when small pictures are to be enlarged too, else its natural size.
QSize SlideSize(QSize natural, QSize client, bool fitSmall);

// Where a slide is to be shown: the client area and the settings of that moment.
struct TSlideLayout {
  QSize Client;
  bool FitSmall = false;
  bool ManageColors = true;  // an embedded colour profile turns the colours into sRGB
};

struct TDecodedSlide {
  std::string FileName;
  bool Loaded = false;           // false: the file could not be opened or decoded
  QImage Picture;                // the natural size, opaque, owning its pixels
  QImage Fitted;                 // smooth-scaled to SlideSize for Layout; null when that is the natural size
  TSlideLayout Layout;
  std::vector<TWarning> Warnings;  // reported by the reader, to be shown on the window's thread
};

// Reads the file through the picture loader (the reader by its extension), never raising.
TDecodedSlide DecodeSlide(const std::string& fileName, const TSlideLayout& layout);

// One worker thread that decodes one slide at a time, on request.
class TSlideDecoder {
 public:
  TSlideDecoder() = default;
  ~TSlideDecoder();  // stops the worker once its current slide is done, and joins it
  TSlideDecoder(const TSlideDecoder&) = delete;
  TSlideDecoder& operator=(const TSlideDecoder&) = delete;

  // Starts decoding the slide at a position of the show, unless it is already under way or
  // done; a request not yet started is replaced.
  void Request(int position, const std::string& fileName, const TSlideLayout& layout);
  // The slide at the position, decoded: at once when decoded ahead, else after waiting for it
  // (requesting it first when it was not).
  TDecodedSlide Take(int position, const std::string& fileName, const TSlideLayout& layout);
  // Forgets every request and result; a slide being decoded is thrown away when done.
  void Cancel();

 private:
  struct TJob {
    int Position = 0;
    std::string FileName;
    TSlideLayout Layout;
    uint64_t Generation = 0;
    bool Matches(int position, const std::string& fileName) const {
      return Position == position && FileName == fileName;
    }
  };

  void DecodeWaiting();  // on the worker
  bool Holds(int position, const std::string& fileName) const;  // under mutex_

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<TJob> waiting_;  // requested, not started
  std::optional<TJob> running_;
  std::optional<TJob> doneJob_;
  TDecodedSlide done_;
  uint64_t generation_ = 0;
  TLatestJobWorker worker_;  // last: joined before the state its jobs read goes
};

}  // namespace lumra
