// Floor of one evaluation. The counts are taken from the model's code, per
// evaluation of 100 layers (L = 100) with the default boundary codes (solutes:
// upper code 2, lower code 3; solids: upper code 1, lower code 3):
//
// divisions
//   transport kernel, per call: one per interior interface (99), three per
//     layer in the divergence (300), one per concentration-imposed end
//     (solutes: 1)                                 solid 399, solute 400
//   base solids 5 x 399, solutes 7 x 400, NH3 irrigation and diffusion
//     coefficients L + 1, TOC profile L                         4996
//   detritus decay (cprod, nprod, pprod) 3L, pathway limitation and
//     normalisation 6L, nitrification and anammox 3L, ODU oxidation L,
//     adsorption L, Fe factor L, Ca precipitation L, reaction terms 6L  2200
//   base budgets: 11 quotients                                    11
//   remote ODU oxidation (oduremoterate > 0): rate L, weights L, terms 2L
//                                                                 400
//   prescribed production (base model, light > 0): NH3 share and three
//     limitations 4L, per pore water L, NH3 term L                 600
//   bottom-water box: 1 per solid (4, with microalgae 7) and 1 per solute (7)
//   dynamic microalgae: solids 4 x 399; conversion factor L, quotas 4L,
//     nutrient limitation 3L, uptake regulation L, PSII L, quota limitation
//     L, DIC limitation L, Chl:N regulation 2L, respiration losses 2L,
//     mortality L, dead N to detritus L, respiration O2 L, NH3 term L
//     (20L); P:N and budget quotient 2                            3598
// exponentials
//   prescribed production with light: L; dynamic microalgae: NH3 inhibition
//   L and light 2L + 1                             100 or 301
// powers
//   dynamic microalgae: two per layer and two maxima                 202
#include "floor.h"

#include <cmath>
#include <cstring>

#include "state/mpboutputs.h"

namespace bench {

namespace {

constexpr int kL = 100;

// Per-layer shapes of the model: a quotient of a state and a sum, an
// exponential of a scaled state and a fifth power of a quotient.
void divide(const double* __restrict y, double* __restrict out, double k) {
  for (int i = 0; i < kL; ++i) out[i] = y[i] / (y[i] + k);
}

void exponential(const double* __restrict y, double* __restrict out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::exp(-(y[i] * 1e-3));
}

void power(const double* __restrict y, double* __restrict out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::pow(y[i] * 1e-3, 5.0);
}

// Start of the next block of 100 values in an array of n, ending with the
// last full block so that every value is visited.
int next_block(int at, int n) {
  if (at + kL <= n - kL) return at + kL;
  return at == n - kL ? 0 : n - kL;
}

void copy(const double* y, double* out, int n) {
  std::memcpy(out, y, sizeof(double) * n);
}

}  // namespace

FloorWork floor_work(bool microalgae, bool box, bool light, bool remote) {
  FloorWork w{};
  w.neq = (microalgae ? 17 : 12) * (box ? kL + 1 : kL);
  w.nout = microalgae ? kMicroalgalNout : kBaseNout;
  w.divisions = 4996 + 2200 + 11;
  if (remote) w.divisions += 400;
  if (box) w.divisions += (microalgae ? 7 : 4) + 7;
  if (microalgae) {
    w.divisions += 3598;
    w.exps = 301;
    w.pows = 202;
  } else if (light) {
    w.divisions += 600;
    w.exps = 100;
  }
  return w;
}

void floor_evaluation(const FloorWork& work, const double* y, double* ydot,
                      double* yout) {
  copy(y, ydot, work.neq);
  // Every quotient lands in the outputs; the passes walk through the state
  // and the output array so that every output is written at least once.
  const int passes = work.divisions / kL;
  int at = 0;
  int from = 0;
  for (int p = 0; p < passes; ++p) {
    divide(y + from, yout + at, 1.0);
    at = next_block(at, work.nout);
    from = next_block(from, work.neq);
  }
  for (int i = 0; i < work.divisions - passes * kL; ++i) {
    yout[work.nout - 1 - i] = y[i] / (y[i] + 1.0);
  }
  exponential(y, yout + work.nout - work.exps, work.exps);
  power(y + work.exps, yout + work.nout - work.exps - work.pows, work.pows);
}

}  // namespace bench
