// The worker threads of a threaded ensemble: columns 0 .. n - 1 taken one at
// a time by `threads` workers, each with work storage of its own (a model
// instance and a solver), while the calling thread (R's) looks for an
// interrupt. Nothing here calls R; the look is the caller's.
#ifndef DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_POOL_H_
#define DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_POOL_H_

#include <atomic>
#include <functional>
#include <vector>

// Outcome of a column that threw (out of memory), reported for that column.
constexpr int kColumnFailed = -1;

// Calls work(worker, column) for every column, on as many threads as there
// are workers (worker = 0 .. workers - 1, one thread each). Every 100 ms the
// calling thread asks interrupted(); once it says yes, `stop` is set, no
// worker starts another column and the call returns false when all have
// finished theirs (a run solver also looks at `stop` between its steps). A
// column whose work throws gets failed[column] = true; the others go on.
bool solve_columns(int columns, int workers,
                   const std::function<void(int worker, int column)>& work,
                   const std::function<bool()>& interrupted,
                   std::atomic<bool>& stop, std::vector<char>& failed);

// The stop flag of the ensemble the calling worker thread serves, for the
// run solver's report, which takes no context.
bool ensemble_going(double t, long step);

#endif  // DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_POOL_H_
