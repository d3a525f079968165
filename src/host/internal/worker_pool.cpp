#include "host/internal/worker_pool.h"

namespace tallo::host::internal {

WorkerPool::WorkerPool(size_t threads, size_t queue_capacity) : capacity_(queue_capacity == 0 ? 1 : queue_capacity) {
  if (threads == 0) threads = 1;
  thread_count_ = threads;
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Submit(std::function<void()> task) {
  {
    std::unique_lock lock(mutex_);
    if (!stopping_ && queue_.size() >= capacity_) {
      ++waited_full_;
      space_free_.wait(lock, [this] { return stopping_ || queue_.size() < capacity_; });
    }
    if (!stopping_) {
      queue_.push_back(std::move(task));
      work_ready_.notify_one();
      return;
    }
  }
  task();
}

void WorkerPool::Shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);  // a second Shutdown finds none to join
  }
  work_ready_.notify_all();
  space_free_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

WorkerPool::Gauges WorkerPool::Snapshot() const {
  std::lock_guard lock(mutex_);
  return Gauges{thread_count_, busy_, queue_.size(), capacity_, waited_full_};
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      task = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    space_free_.notify_one();
    task();
    std::lock_guard lock(mutex_);
    --busy_;
  }
}

}  // namespace tallo::host::internal
