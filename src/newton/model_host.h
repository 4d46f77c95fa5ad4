// The host side of the compiled model's protocol, as deSolve and rootSolve
// use it: the initialiser receives a fill routine that copies the parameter
// vector into the model's storage, the forcing initialiser likewise for the
// forcing values, and the derivative routine is called as
// derivs(&neq, &t, y, ydot, yout, ip) with ip[0] the number of outputs.
#ifndef DUVRIN_NEWTON_MODEL_HOST_H_
#define DUVRIN_NEWTON_MODEL_HOST_H_

#include <vector>

using FillRoutine = void (*)(int* n, double* storage);
using InitRoutine = void (*)(FillRoutine fill);
using DerivativeRoutine = void (*)(int* neq, double* t, double* y, double* ydot,
                                   double* yout, int* ip);

class ModelHost {
 public:
  ModelHost(DerivativeRoutine derivs, InitRoutine initparms,
            InitRoutine initforcs, int neq, int nout);

  // Hands the parameters and forcings to the model's storage through its
  // initialisers. Returns false when the model expects other lengths.
  bool initialise(const double* parms, int nparms, const double* forcs,
                  int nforcs);
  // The model's forcing storage, handed over by its forcing initialiser as
  // deSolve receives it, or nullptr when the model expects another number
  // of forcings. Values written there hold for the following evaluations.
  double* forcing_storage(int nforcs);
  // Derivatives at time t and state y (model order).
  void derivatives(double t, const double* y, double* ydot);
  // The outputs of the last evaluation.
  const std::vector<double>& outputs() const { return yout_; }

  int neq() const { return neq_; }
  long evaluations() const { return evaluations_; }
  void reset_count() { evaluations_ = 0; }

 private:
  DerivativeRoutine derivs_;
  InitRoutine initparms_;
  InitRoutine initforcs_;
  int neq_;
  std::vector<double> y_;
  std::vector<double> yout_;
  int ip_[3];
  long evaluations_ = 0;
};

#endif  // DUVRIN_NEWTON_MODEL_HOST_H_
