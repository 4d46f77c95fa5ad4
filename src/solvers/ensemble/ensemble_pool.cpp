/*
 * Hands out column numbers to threads and tracks how far the finished columns reach without a gap.
 * Under one mutex, next_ is the column to start, finished_ the end of the gapless front and
 * released_ what the caller has taken. Workers sleep on room_ until release() or stop() wakes
 * them, the caller on progress_ until the front moves.
 */
#include "solvers/ensemble/ensemble_pool.h"

#include <algorithm>

namespace {

thread_local const std::atomic<bool>* serving = nullptr;

}  // namespace

bool ensemble_going(double, long) {
  return serving == nullptr || !serving->load(std::memory_order_relaxed);
}

ColumnPool::ColumnPool(int columns, int workers, int window, Work work)
    : columns_(columns),
      window_(std::max(1, window)),
      work_(std::move(work)),
      done_(columns, 0),
      failed_(columns, 0) {
  threads_.reserve(workers);
  for (int w = 0; w < workers; ++w)
    threads_.emplace_back(&ColumnPool::serve, this, w);
}

ColumnPool::~ColumnPool() { stop(); }

int ColumnPool::next_column() {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] {
    return stop_.load() || next_ >= columns_ || next_ < released_ + window_;
  });
  if (stop_.load() || next_ >= columns_) return -1;
  return next_++;
}

void ColumnPool::serve(int worker) {
  serving = &stop_;
  for (int column = next_column(); column >= 0; column = next_column()) {
    try {
      work_(worker, column);
    } catch (...) {
      // Set outside the lock: each column has one worker, and the lock below publishes the mark
      // before finished_ passes the column.
      failed_[column] = 1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    done_[column] = 1;
    // Only the front column moves finished_: with 1 and 2 done, finishing 0 takes it to 3.
    if (column == finished_) {
      while (finished_ < columns_ && done_[finished_]) ++finished_;
      progress_.notify_all();
    }
  }
  serving = nullptr;
}

int ColumnPool::finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

bool ColumnPool::wait_for(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return progress_.wait_for(lock, timeout, [&] { return finished_ >= count; });
}

void ColumnPool::release(int column) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = std::max(released_, column);
  }
  room_.notify_all();
}

void ColumnPool::stop() {
  {
    // Under the lock, so a worker about to sleep in next_column() cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  room_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}
