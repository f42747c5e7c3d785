/*
 * Runs connection checks on threads of their own and keeps each job listed until its thread is
 * joined. One mutex guards the list and the done flags. A finishing thread sets its flag and wakes
 * the waiters; Reap or JoinAll then unlists the job and joins it.
 */
#include "exchange/batch_reconnects.h"

#include <algorithm>

#include "base/error_record.h"

namespace nolvik {

std::shared_ptr<BatchReconnect> BatchReconnects::Start(ExchangeContext& cx,
                                                       const std::shared_ptr<Drive>& drive,
                                                       bool reuse) {
  std::lock_guard lock(mu_);
  if (reuse) {
    for (auto& job : jobs_) {
      if (job->drive == drive && !job->done) return job;
    }
  }
  auto job = std::make_shared<BatchReconnect>();
  job->drive = drive;
  jobs_.reserve(jobs_.size() + 1);  // nothing throws once the thread runs
  auto run = [this, &cx, job] {
    {
      // Its failures are the entries' to report, as 101, when they find the drive down.
      ErrorCapture discard;
      // Counted per thread, so it must be opened here for the check's commands to skip the
      // process-wide command mutex.
      PerDriveScope per_drive;
      cx.drives.Check(*job->drive);
    }
    std::lock_guard done(mu_);
    job->done = true;
    ended_.notify_all();
  };
  // With mu_ still held, even a check that ends at once cannot show as done before its thread is
  // stored and listed.
  job->thread = std::thread(run);
  jobs_.push_back(job);
  return job;
}

void BatchReconnects::Wait(const std::vector<const BatchReconnect*>& jobs,
                           std::optional<Clock::time_point> until) {
  std::unique_lock lock(mu_);
  auto all_done = [&] {
    return std::all_of(jobs.begin(), jobs.end(), [](const BatchReconnect* j) { return j->done; });
  };
  // Running out of time is not reported: callers ask Done. An empty list returns at once.
  if (until) {
    ended_.wait_until(lock, *until, all_done);
  } else {
    ended_.wait(lock, all_done);
  }
}

bool BatchReconnects::Done(const BatchReconnect& job) {
  std::lock_guard lock(mu_);
  return job.done;
}

void BatchReconnects::Reap() {
  std::vector<std::shared_ptr<BatchReconnect>> ended;
  {
    std::lock_guard lock(mu_);
    auto running = std::partition(jobs_.begin(), jobs_.end(), [](auto& j) { return !j->done; });
    ended.assign(running, jobs_.end());
    jobs_.erase(running, jobs_.end());
  }
  for (auto& job : ended) job->thread.join();
}

void BatchReconnects::JoinAll() {
  std::vector<std::shared_ptr<BatchReconnect>> all;
  {
    std::lock_guard lock(mu_);
    all.swap(jobs_);
  }
  // Joined without mu_, which a running thread still needs to set done; holding it would deadlock.
  for (auto& job : all) job->thread.join();
}

}  // namespace nolvik
