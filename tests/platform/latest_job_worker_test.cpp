// The worker of "only the newest request matters": what runs, what is replaced, what is waited for.
#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/latest_job_worker.h"

namespace lumra {
namespace {

using ::testing::ElementsAre;

// Jobs that record their names; the first one waits until the test lets it finish.
class Recorder {
 public:
  TLatestJobWorker::TJob Job(std::string name, bool waits = false) {
    return [this, name = std::move(name), waits] {
      std::unique_lock lock(mutex_);
      started_ = true;
      changed_.notify_all();
      if (waits) changed_.wait(lock, [this] { return released_; });
      Ran.push_back(name);
    };
  }
  void WaitStarted() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Ran;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
};

TEST(LatestJobWorker, AJobNotYetStartedIsReplacedByTheNextOne) {
  Recorder recorder;
  TLatestJobWorker worker;
  worker.Post(recorder.Job("running", true));
  recorder.WaitStarted();
  worker.Post(recorder.Job("replaced"));
  worker.Post(recorder.Job("newest"));
  EXPECT_TRUE(worker.Busy());
  recorder.Release();
  while (worker.Busy()) std::this_thread::yield();
  EXPECT_THAT(recorder.Ran, ElementsAre("running", "newest"));
}

}  // namespace
}  // namespace lumra
