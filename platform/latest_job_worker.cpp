/*
 * Run, on the one worker thread, waits on changed_ until a job is posted or stopping is set. Post
 * overwrites waiting_, so a job not yet taken is replaced. running_ is true while a job runs
 * outside the lock; WaitIdle and the destructor clear waiting_ before waiting or joining.
 */
#include "platform/latest_job_worker.h"

#include <utility>

namespace lumra {

TLatestJobWorker::TLatestJobWorker() : worker_([this] { Run(); }) {}

TLatestJobWorker::~TLatestJobWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_ = nullptr;
  }
  changed_.notify_all();
  worker_.join();
}

void TLatestJobWorker::Post(TJob job) {
  {
    std::lock_guard lock(mutex_);
    waiting_ = std::move(job);
  }
  changed_.notify_all();
}

void TLatestJobWorker::WaitIdle() {
  std::unique_lock lock(mutex_);
  waiting_ = nullptr;
  // Run notifies after every job, waking this check of running_.
  changed_.wait(lock, [this] { return !running_; });
}

bool TLatestJobWorker::Busy() const {
  std::lock_guard lock(mutex_);
  return running_ || waiting_ != nullptr;
}

void TLatestJobWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || waiting_ != nullptr; });
    if (stopping_) return;
    TJob job = std::exchange(waiting_, nullptr);
    running_ = true;
    lock.unlock();
    // Run unlocked, so Post, Busy and WaitIdle do not block for its length.
    job();
    job = nullptr;  // what the job holds goes on this thread, outside the lock
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace lumra
