// The four derivative routines registered with R, and the evaluation they
// share, for any storage.
#ifndef DUVRIN_HOST_DRIVERS_H_
#define DUVRIN_HOST_DRIVERS_H_

#include "state/storage.h"

// The four model variants, in the order of their routines in the table.
enum class Variant : int {
  kBrundexmodp,   // base model, bottom water prescribed
  kBrundexmodbw,  // base model, bottom-water box
  kZortanmodp,    // dynamic microalgae, bottom water prescribed
  kZortanmodbw,   // dynamic microalgae, bottom-water box
};

// One evaluation of `variant` on `storage`: y and ydot of the variant's
// length, yout with room for its outputs (kBaseNout or kMicroalgalNout).
void evaluate_variant(Variant variant, const ModelStorage& storage,
                      const double* y, double* ydot, double* yout);

extern "C" {
void brundexmodp(int* neq, double* t, double* y, double* ydot, double* yout,
                 int* ip);
void brundexmodbw(int* neq, double* t, double* y, double* ydot, double* yout,
                  int* ip);
void zortanmodp(int* neq, double* t, double* y, double* ydot, double* yout,
                int* ip);
void zortanmodbw(int* neq, double* t, double* y, double* ydot, double* yout,
                 int* ip);
}

#endif  // DUVRIN_HOST_DRIVERS_H_
