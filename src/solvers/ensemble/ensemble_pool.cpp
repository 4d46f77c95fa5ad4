#include "solvers/ensemble/ensemble_pool.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

thread_local const std::atomic<bool>* serving = nullptr;

}  // namespace

bool ensemble_going(double, long) {
  return serving == nullptr || !serving->load(std::memory_order_relaxed);
}

bool solve_columns(int columns, int workers,
                   const std::function<void(int worker, int column)>& work,
                   const std::function<bool()>& interrupted,
                   std::atomic<bool>& stop, std::vector<char>& failed) {
  failed.assign(columns, 0);
  std::atomic<int> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  int running = workers;
  auto serve = [&](int worker) {
    serving = &stop;
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) break;
      const int column = next.fetch_add(1);
      if (column >= columns) break;
      try {
        work(worker, column);
      } catch (...) {
        failed[column] = 1;
      }
    }
    serving = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (--running == 0) finished.notify_one();
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (int w = 0; w < workers; ++w) threads.emplace_back(serve, w);
  bool stopped = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      if (finished.wait_for(lock, std::chrono::milliseconds(100),
                            [&] { return running == 0; })) {
        break;
      }
      lock.unlock();
      if (!stopped && interrupted()) {
        stopped = true;
        stop.store(true);
      }
      lock.lock();
    }
  }
  for (std::thread& t : threads) t.join();
  return !stopped;
}
