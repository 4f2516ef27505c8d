// One worker thread for work where only the newest request matters (the file the user picked
// last, the next slide): jobs run one at a time, in the order posted, and a job that has not
// started yet is replaced by the next one posted.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace lumra {

class TLatestJobWorker {
 public:
  using TJob = std::function<void()>;

  TLatestJobWorker();
  ~TLatestJobWorker();  // drops a job not yet started, lets the running one end, and joins
  TLatestJobWorker(const TLatestJobWorker&) = delete;
  TLatestJobWorker& operator=(const TLatestJobWorker&) = delete;

  void Post(TJob job);
  // Drops a job not yet started and waits until the running one has ended.
  void WaitIdle();
  bool Busy() const;  // a job waits or runs

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  TJob waiting_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread worker_;  // last: starts after the state it reads exists
};

}  // namespace lumra
