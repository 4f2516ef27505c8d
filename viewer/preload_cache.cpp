#include "viewer/preload_cache.h"

#include <algorithm>

namespace lumra {

std::optional<TFileStamp> StampOf(const std::string& fileName) {
  std::error_code failed;
  TFileStamp stamp;
  stamp.Size = std::filesystem::file_size(fileName, failed);
  if (failed) return std::nullopt;
  stamp.Modified = std::filesystem::last_write_time(fileName, failed);
  if (failed) return std::nullopt;
  return stamp;
}

TPreloadCache::TPreloadCache(QObject* parent) : QObject(parent) {}

// A picture the worker posted and that is still queued goes with this object, unseen.
TPreloadCache::~TPreloadCache() { worker_.WaitIdle(); }

void TPreloadCache::SetBudget(int pictures) {
  budget_ = std::max(0, pictures);
  if (wanted_.size() > static_cast<size_t>(budget_)) wanted_.resize(budget_);
  DropUnwanted();
}

void TPreloadCache::Want(const std::vector<std::string>& fileNames, TPictureDecode decode) {
  wanted_.assign(fileNames.begin(), fileNames.begin() + std::min(fileNames.size(), static_cast<size_t>(budget_)));
  decode_ = std::move(decode);
  DropUnwanted();
  DecodeNext();
}

bool TPreloadCache::Take(const std::string& fileName, TLoadedPicture& picture) {
  const auto held = std::find_if(held_.begin(), held_.end(), [&](const THeld& h) { return h.FileName == fileName; });
  if (held == held_.end()) return false;
  const bool unchanged = StampOf(fileName) == held->Stamp;
  if (unchanged) picture = std::move(held->Picture);
  held_.erase(held);
  return unchanged;
}

void TPreloadCache::Clear() {
  wanted_.clear();
  held_.clear();
}

void TPreloadCache::Stop() {
  Clear();
  worker_.WaitIdle();
  runningJob_ = 0;  // a result still queued is dropped on arrival
}

// Pictures of files no longer wanted, or changed on disk since they were decoded, go.
void TPreloadCache::DropUnwanted() {
  std::erase_if(held_, [this](const THeld& held) {
    return !IsWanted(held.FileName) || StampOf(held.FileName) != held.Stamp;
  });
}

// One decode at a time, and only into a free place: the held pictures and the one being
// decoded stay within the budget.
void TPreloadCache::DecodeNext() {
  if (runningJob_ != 0 || held_.size() >= static_cast<size_t>(budget_)) return;
  const auto next = std::find_if(wanted_.begin(), wanted_.end(), [this](const std::string& f) { return !IsHeld(f); });
  if (next == wanted_.end()) return;
  const uint64_t job = runningJob_ = ++lastJob_;
  worker_.Post([this, job, fileName = *next, decode = decode_] {
    auto held = std::make_shared<THeld>();
    held->FileName = fileName;
    // Taken before the decode: a change while it runs makes the picture stale, never current.
    held->Stamp = StampOf(fileName);
    held->Picture = decode(fileName, {});
    QMetaObject::invokeMethod(this, [this, job, held] { Arrived(job, *held); }, Qt::QueuedConnection);
  });
}

void TPreloadCache::Arrived(uint64_t job, THeld& held) {
  if (job != runningJob_) return;  // from before a stop
  runningJob_ = 0;
  if (IsWanted(held.FileName) && !IsHeld(held.FileName) && held_.size() < static_cast<size_t>(budget_))
    held_.push_back(std::move(held));
  DecodeNext();
}

bool TPreloadCache::IsWanted(const std::string& fileName) const {
  return std::find(wanted_.begin(), wanted_.end(), fileName) != wanted_.end();
}

bool TPreloadCache::IsHeld(const std::string& fileName) const {
  return std::any_of(held_.begin(), held_.end(), [&](const THeld& held) { return held.FileName == fileName; });
}

}  // namespace lumra
