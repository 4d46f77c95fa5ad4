// The floor of one derivative evaluation: the work every implementation of
// the model has to do, whatever its structure. It reads the state, writes the
// derivatives and the outputs, calls std::exp and std::pow as often as the
// model does and performs the divisions of the model's formulas, all in
// element-wise loops over 100 layers that the compiler can vectorise.
#ifndef DUVRIN_BENCH_FLOOR_H_
#define DUVRIN_BENCH_FLOOR_H_

namespace bench {

struct FloorWork {
  int neq;        // state values read, derivatives written
  int nout;       // output values written
  int exps;       // std::exp calls
  int pows;       // std::pow calls
  int divisions;  // divisions
};

// Counts for one variant and switch setting, from the model's formulas
// (the table in floor.cpp gives them term by term).
FloorWork floor_work(bool microalgae, bool box, bool light, bool remote);

// One floor evaluation; y has work.neq values, ydot work.neq, yout work.nout.
void floor_evaluation(const FloorWork& work, const double* y, double* ydot,
                      double* yout);

}  // namespace bench

#endif  // DUVRIN_BENCH_FLOOR_H_
