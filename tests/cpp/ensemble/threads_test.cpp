// The solvers on model instances, many columns at once on worker threads:
// the bits of one thread, a failing column reported alone, a stop that
// reaches runs in the middle of their steps, and workers that stay within
// the window of columns whose results have not been taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/instance_calls.h"
#include "solvers/ensemble/ensemble_pool.h"
#include "solvers/host/model_host.h"
#include "solvers/run/forcing_series.h"
#include "solvers/run/run_solver.h"
#include "solvers/steady/steady_solver.h"
#include "state/layout.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "support/site.h"

namespace {

constexpr int kBase = 0;  // brundexmodp
const int kNeq = kBrundexmodpLayout.size();
constexpr int kColumns = 8;
constexpr int kWorkers = 4;

// Every species of a layer coupled to every species of the layer and of its
// neighbours: the block-tridiagonal pattern without a box.
void block_pattern(std::vector<int>& rows, std::vector<int>& cols) {
  for (int b = 0; b < kBaseSpecies; ++b) {
    for (int j = 0; j < kLayers; ++j) {
      for (int a = 0; a < kBaseSpecies; ++a) {
        for (int i = std::max(0, j - 1); i <= std::min(kLayers - 1, j + 1);
             ++i) {
          rows.push_back(a * kLayers + i);
          cols.push_back(b * kLayers + j);
        }
      }
    }
  }
}

struct Worker {
  std::unique_ptr<ModelHost> host;
  std::unique_ptr<SteadySolver> steady;
  std::unique_ptr<RunSolver> run;
};

struct Columns {
  std::vector<double> parms;
  std::vector<std::vector<double>> forcs;
  std::vector<double> y0;
  std::vector<int> rows, cols;

  Columns() {
    load_site(false);
    parms.assign(reinterpret_cast<const double*>(&myparmsp),
                 reinterpret_cast<const double*>(&myparmsp) + kParameterCount);
    for (int k = 0; k < kColumns; ++k) {
      ForcingVector f = myforcsp;
      f.cflux *= 0.6 + 0.1 * k;
      forcs.emplace_back(reinterpret_cast<const double*>(&f),
                         reinterpret_cast<const double*>(&f) + kForcingCount);
    }
    y0 = random_state(kBrundexmodpLayout, 5);
    block_pattern(rows, cols);
  }

  Worker worker() const {
    Worker w;
    w.host = std::make_unique<ModelHost>(duvrin_instance_calls(), kBase, kNeq,
                                         kBaseNout);
    const ColumnOrder order{kBaseSpecies, kLayers, false};
    w.steady = std::make_unique<SteadySolver>(w.host.get(), order, rows, cols);
    w.run = std::make_unique<RunSolver>(w.host.get(), order, rows, cols);
    return w;
  }

  // Column k's steady state from y0: the state and its outputs.
  std::vector<double> steady(Worker& w, int k) const {
    w.host->initialise(parms.data(), kParameterCount, forcs[k].data(),
                       kForcingCount);
    std::vector<double> y = y0;
    SteadySettings settings;
    settings.maxiter = 30;
    w.steady->solve(0.0, y.data(), settings);
    std::vector<double> f(kNeq);
    w.host->derivatives(0.0, y.data(), f.data());
    y.insert(y.end(), w.host->outputs().begin(), w.host->outputs().end());
    return y;
  }

  // Column k run over `days`: the states at the two ends and the status.
  std::vector<double> run(Worker& w, int k, double days) const {
    w.host->initialise(parms.data(), kParameterCount, forcs[k].data(),
                       kForcingCount);
    std::vector<double> series(2 * kForcingCount);
    for (int j = 0; j < kForcingCount; ++j) {
      series[2 * j] = series[2 * j + 1] = forcs[k][j];
    }
    ForcingSeries forcings({0.0, days}, series, kForcingCount);
    const double times[] = {0.0, days};
    std::vector<double> out(2 * kNeq);
    RunSettings settings;
    const RunResult result = w.run->integrate(
        y0.data(), times, 2, &forcings, w.host->forcing_storage(kForcingCount),
        settings, ensemble_going, out.data());
    out.push_back(static_cast<double>(result.status));
    return out;
  }
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// Waits for every column of the pool.
void finish(ColumnPool& pool, int columns) {
  while (!pool.wait_for(columns, std::chrono::milliseconds(100))) {
  }
}

TEST(EnsembleThreads, SteadyStatesAndRunsGiveTheBitsOfOneThread) {
  const Columns columns;
  Worker alone = columns.worker();
  std::vector<std::vector<double>> steady, run;
  for (int k = 0; k < kColumns; ++k) {
    steady.push_back(columns.steady(alone, k));
    run.push_back(columns.run(alone, k, 2.0));
  }

  std::vector<Worker> pool;
  for (int w = 0; w < kWorkers; ++w) pool.push_back(columns.worker());
  std::vector<std::vector<double>> threaded_steady(kColumns),
      threaded_run(kColumns);
  ColumnPool threads(kColumns, kWorkers, kColumns, [&](int w, int k) {
    threaded_steady[k] = columns.steady(pool[w], k);
    threaded_run[k] = columns.run(pool[w], k, 2.0);
  });
  finish(threads, kColumns);
  for (int k = 0; k < kColumns; ++k) {
    EXPECT_FALSE(threads.failed(k));
    EXPECT_TRUE(same_bits(threaded_steady[k], steady[k])) << k;
    EXPECT_TRUE(same_bits(threaded_run[k], run[k])) << k;
  }
}

TEST(EnsembleThreads, AColumnThatFailsIsReportedAndTheOthersGoOn) {
  std::vector<int> done(kColumns, 0);
  ColumnPool threads(kColumns, kWorkers, kColumns, [&](int, int k) {
    if (k == 3) throw std::bad_alloc();
    done[k] = 1;
  });
  finish(threads, kColumns);
  for (int k = 0; k < kColumns; ++k) {
    EXPECT_EQ(threads.failed(k), k == 3) << k;
    EXPECT_EQ(done[k], k == 3 ? 0 : 1) << k;
  }
}

// A stop stops every run between two steps: none reaches its end, and no
// column is started after the stop.
TEST(EnsembleThreads, AStopEndsRunsBetweenTheirSteps) {
  const Columns columns;
  std::vector<Worker> pool;
  for (int w = 0; w < kWorkers; ++w) pool.push_back(columns.worker());
  std::vector<double> status(kColumns, -1.0);
  std::atomic<int> started{0};
  ColumnPool threads(kColumns, kWorkers, kColumns, [&](int w, int k) {
    ++started;
    status[k] = columns.run(pool[w], k, 1e7).back();
  });
  while (started.load() < kWorkers) std::this_thread::yield();
  threads.stop();
  EXPECT_TRUE(threads.stopped());
  EXPECT_EQ(started.load(), kWorkers);
  for (int k = 0; k < kColumns; ++k) {
    EXPECT_TRUE(status[k] == -1.0 ||
                status[k] == static_cast<double>(RunStatus::kInterrupted))
        << k << ": " << status[k];
  }
}

// No column starts more than a window ahead of the first whose results are
// not taken; the results come from the front in order as they are taken.
TEST(EnsembleThreads, WorkersStayWithinTheWindow) {
  constexpr int kMany = 40, kWindow = 6;
  std::atomic<int> highest{-1};
  std::atomic<int> released{0};
  std::atomic<bool> beyond{false};
  ColumnPool threads(kMany, kWorkers, kWindow, [&](int, int k) {
    if (k >= released.load() + kWindow) beyond = true;
    int seen = highest.load();
    while (k > seen && !highest.compare_exchange_weak(seen, k)) {
    }
  });
  for (int taken = 0; taken < kMany; taken += 2) {
    ASSERT_TRUE(
        threads.wait_for(std::min(kMany, taken + 2), std::chrono::seconds(10)));
    EXPECT_LT(highest.load(), taken + kWindow);
    released = taken + 2;
    threads.release(taken + 2);
  }
  EXPECT_FALSE(beyond.load());
  EXPECT_EQ(threads.finished(), kMany);
}

}  // namespace
