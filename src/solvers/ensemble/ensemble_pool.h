// The worker threads of a threaded ensemble: columns 0 .. n - 1 taken in
// order, one at a time, by `workers` threads, each with work storage of its
// own (a model instance and a solver). The pool runs in the background: the
// thread that made it (R's) takes the results of the finished columns from
// the front, in order, while the workers go on. A worker starts column k
// only when k is fewer than `window` columns ahead of the first column whose
// results have not been taken, so that the results held for the caller are
// bounded by the window, whatever the number of columns. Nothing here calls
// R.
#ifndef DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_POOL_H_
#define DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_POOL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Outcome of a column that threw (out of memory), reported for that column.
constexpr int kColumnFailed = -1;

class ColumnPool {
 public:
  using Work = std::function<void(int worker, int column)>;

  // Starts the workers on work(worker, column); a column whose work throws
  // is marked failed and the others go on.
  ColumnPool(int columns, int workers, int window, Work work);
  // Stops the workers and waits for them.
  ~ColumnPool();
  ColumnPool(const ColumnPool&) = delete;
  ColumnPool& operator=(const ColumnPool&) = delete;

  // Columns 0 .. finished() - 1 are all done.
  int finished() const;
  bool failed(int column) const { return failed_[column] != 0; }
  // Waits until the first `count` columns are done, at most `timeout`;
  // returns whether they are.
  bool wait_for(int count, std::chrono::milliseconds timeout);
  // The results of the columns before `column` are taken: workers may go
  // on to the window beyond it.
  void release(int column);
  // No worker starts another column; a run solver also looks at the flag
  // between its steps (ensemble_going). Waits for the workers.
  void stop();
  bool stopped() const { return stop_.load(); }

 private:
  void serve(int worker);
  // The next column for a worker, -1 when there is none or the pool stops.
  int next_column();

  const int columns_, window_;
  Work work_;
  std::vector<char> done_, failed_;
  int next_ = 0, finished_ = 0, released_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable room_, progress_;
  std::vector<std::thread> threads_;
};

// The stop flag of the ensemble the calling worker thread serves, for the
// run solver's report, which takes no context.
bool ensemble_going(double t, long step);

#endif  // DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_POOL_H_
