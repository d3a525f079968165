// WorkerPool: the bounded pool that runs the network host's requests: a fixed number of threads and a
// queue of bounded length. Submit waits while the queue is full (the host hands over no more than the
// threads and the queue can take, so that its network threads do not wait). Shutdown runs what is
// queued, then joins the threads.
//
// Thread-safety: every member may be called from any thread; a second Shutdown does nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tallo::host::internal {

class WorkerPool {
 public:
  struct Gauges {
    size_t threads = 0;
    size_t busy = 0;            // threads running a task
    size_t queued = 0;          // tasks waiting for a thread
    size_t queue_capacity = 0;
    uint64_t waited_full = 0;   // times Submit found the queue full and waited
  };

  WorkerPool(size_t threads, size_t queue_capacity);
  // Shuts down when Shutdown has not been called.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`, waiting while the queue is full. After Shutdown the task runs on the calling thread,
  // so that nothing handed over is lost.
  void Submit(std::function<void()> task);
  // Lets the queued tasks run, then joins the threads.
  void Shutdown();

  Gauges Snapshot() const;

 private:
  void Work();

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable space_free_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t capacity_;
  size_t thread_count_ = 0;
  size_t busy_ = 0;
  uint64_t waited_full_ = 0;
  bool stopping_ = false;
};

}  // namespace tallo::host::internal
