// Pictures decoded ahead of the user: while one image is on view, the files the user is likely
// to step to next are decoded on a worker thread, so that a step to one of them shows it at
// once. The cache never holds more decoded pictures than its budget, counting the one being
// decoded, and a file that changed on disk since it was decoded is decoded again.
#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/latest_job_worker.h"
#include "viewer/picture_loader.h"

namespace lumra {

// What tells one version of a file from the next: its size and its last change.
struct TFileStamp {
  std::uintmax_t Size = 0;
  std::filesystem::file_time_type Modified;
  bool operator==(const TFileStamp&) const = default;
};
// Empty when the file cannot be looked at.
std::optional<TFileStamp> StampOf(const std::string& fileName);

class TPreloadCache : public QObject {
 public:
  explicit TPreloadCache(QObject* parent = nullptr);
  ~TPreloadCache() override;  // joins the worker

  // How many decoded pictures may be held (0: none, preloading is off).
  void SetBudget(int pictures);
  int Budget() const { return budget_; }

  // The files to hold, most wanted first. Pictures of other files are dropped, and the first
  // wanted file within the budget that is not held is decoded next, one file at a time.
  void Want(const std::vector<std::string>& fileNames, TPictureDecode decode);
  // Hands the file's decoded picture over (it leaves the cache) when it is held and the file is
  // unchanged since; otherwise false, and the caller opens the file itself.
  bool Take(const std::string& fileName, TLoadedPicture& picture);
  // Drops every picture; a decode under way is dropped when it ends.
  void Clear();
  // Clears and waits until the worker is idle.
  void Stop();

  int HeldCount() const { return static_cast<int>(held_.size()); }
  bool Decoding() const { return runningJob_ != 0; }

 private:
  struct THeld {
    std::string FileName;
    std::optional<TFileStamp> Stamp;  // empty for a file that could not be looked at
    TLoadedPicture Picture;
  };

  void DropUnwanted();
  void DecodeNext();
  void Arrived(uint64_t job, THeld& held);
  bool IsWanted(const std::string& fileName) const;
  bool IsHeld(const std::string& fileName) const;

  int budget_ = 0;
  std::vector<std::string> wanted_;
  TPictureDecode decode_;
  std::vector<THeld> held_;
  uint64_t lastJob_ = 0;
  uint64_t runningJob_ = 0;  // 0 while the worker is idle
  TLatestJobWorker worker_;  // last: goes first, before the state its jobs post back to
};

}  // namespace lumra
