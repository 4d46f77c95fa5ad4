// The inputs of the runs of a threaded ensemble, read from R once on R's
// thread and copied, as the workers go on after the call that started them:
// the shared parameter and forcing vectors, and for each run the values
// that replace some of their positions (the columns of the table of runs),
// and the start states.
#ifndef DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_INPUTS_H_
#define DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_INPUTS_H_

#include <Rinternals.h>

#include <memory>
#include <vector>

#include "host/instance_calls.h"
#include "solvers/host/model_host.h"
#include "solvers/jacobian/column_order.h"

// The model library's table of instance calls (R's thread only).
const DuvrinInstanceCalls* instance_calls();

// The ensemble's dims from R: (neq, nout, species, box, runs).
struct EnsembleShape {
  int neq, nout, runs;
  ColumnOrder order;
};
EnsembleShape ensemble_shape(SEXP dims);

// A model host on a new instance of `variant` and a Solver (the steady-state
// or the run solver) on it with the given pattern; nullptr, or the reason
// why not.
template <typename Solver>
const char* make_solver(const DuvrinInstanceCalls* calls, int variant,
                        const EnsembleShape& shape,
                        const std::vector<int>& rows,
                        const std::vector<int>& cols,
                        std::unique_ptr<ModelHost>& host,
                        std::unique_ptr<Solver>& solver) {
  if (host == nullptr) {
    host = std::make_unique<ModelHost>(calls, variant, shape.neq, shape.nout);
    if (!host->valid()) return "no model instance of the variant";
  }
  solver = std::make_unique<Solver>(host.get(), shape.order, rows, cols);
  if (!solver->valid()) return "the pattern does not fit the solver";
  return nullptr;
}

// Positions of a shared vector replaced per run: run k's value at
// positions[j] is values[k + j * runs] (an R matrix, runs x positions).
class Replacements {
 public:
  Replacements(SEXP positions, SEXP values, int runs, int length,
               const char* what);
  // Writes run k's values into `vector`.
  void apply(int k, double* vector) const;
  const std::vector<int>& positions() const { return positions_; }

 private:
  std::vector<int> positions_;
  std::vector<double> values_;
  int runs_;
};

// Start states: one for all runs (a vector of neq), one per run (an neq x
// runs matrix), or list(shared, positions, values): the shared start with,
// for run k, values[k + j * runs] at the 0-based positions[[j]] (the states
// that take a value the run replaces, as the O2 of the layers takes o2bw).
class StartStates {
 public:
  StartStates(SEXP y0, int neq, int runs);
  // Writes run k's start into y (neq values).
  void fill(int k, double* y) const;

 private:
  std::vector<double> y0_;
  int neq_, runs_;
  bool every_ = false;
  std::vector<std::vector<int>> taking_;
  std::vector<double> values_;
};

// The number of worker threads: at least 1, at most the runs.
int worker_count(SEXP threads, int runs);

#endif  // DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_INPUTS_H_
