// Opening a file off the window's thread: the file is decoded on a worker while the window
// keeps painting and answering, and the decoded bitmap comes back to the window's thread,
// the only one that touches widgets.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/latest_job_worker.h"
#include "platform/warnings.h"

namespace lumra {

struct TLoadedPicture {
  enum TOutcome {
    loLoaded,    // Bitmap holds the picture
    loUnlisted,  // the file exists, but no loader takes its extension
    loFailed,    // missing, unreadable or rejected by its reader
  };
  TOutcome Outcome = loFailed;
  std::unique_ptr<TBitmap> Bitmap;
  std::vector<TWarning> Warnings;  // raised by the reader, to be shown on the window's thread
  std::vector<uint8_t> IccProfile;  // the file's embedded colour profile; empty when none
};

// Told, on the decoding thread, the percentage of the picture decoded so far. It may raise to
// stop the decode, which then fails.
using TDecodeProgress = std::function<void(uint8_t percentDone)>;

using TPictureDecode = std::function<TLoadedPicture(const std::string& fileName, const TDecodeProgress& progress)>;
using TIndexedDecode =
    std::function<TLoadedPicture(const std::string& fileName, uint32_t imageIndex, const TDecodeProgress& progress)>;

// Turns the picture's colours into sRGB when it carries a colour profile that applies, and
// drops the profile, whose colours are then gone. For a worker: it may take a while.
void ConvertToScreenColors(TLoadedPicture& picture);

// The main window's open: the loader chosen by the file's extension (JPEG, bitmap or one of
// the readers), and for a reader's file of several images the one asked for (0 = the first).
// Never raises. Safe on any thread. Bitmap files report no progress.
TLoadedPicture DecodeByExtension(const std::string& fileName, uint32_t imageIndex, const TDecodeProgress& progress = {});
// The command-line open: the picture loader's registry by extension. Never raises.
TLoadedPicture DecodeByPictureRegistry(const std::string& fileName, const TDecodeProgress& progress = {});

// One open at a time on one worker thread. A newer open supersedes an older one, whose
// decode stops at its next progress report and whose result is dropped unseen.
class TPictureLoader : public QObject {
 public:
  using TDone = std::function<void(TLoadedPicture& picture)>;

  explicit TPictureLoader(QObject* parent = nullptr);
  ~TPictureLoader() override;  // drops what is under way and joins the worker

  // Decodes the file on the worker; `done` then runs on this object's thread, unless Start
  // or Cancel is called again first.
  void Start(const std::string& fileName, TPictureDecode decode, TDone done);
  // Drops the open under way and waits until the worker is idle.
  void Cancel();
  // An open was started and its result has not been handed over yet.
  bool Busy() const { return pending_; }
  // How much of the picture under way is decoded, in percent; -1 until its reader says.
  int PercentDone() const { return percentDone_.load(std::memory_order_relaxed); }

  // Whether the opens started from now on convert a picture with a colour profile to sRGB
  // (ConvertToScreenColors) on the worker.
  bool ManageColors = true;

 private:
  void Deliver(uint64_t generation, TLoadedPicture& picture, const TDone& done);
  void Report(uint64_t generation, uint8_t percentDone);

  std::atomic<uint64_t> generation_ = 0;  // read by the worker to notice a superseded decode
  std::atomic<int> percentDone_ = -1;
  bool pending_ = false;
  TLatestJobWorker worker_;  // last: goes first, before the state its jobs post back to
};

}  // namespace lumra
