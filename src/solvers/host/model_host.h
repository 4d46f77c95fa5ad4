// The host side of the compiled model, in one of two ways.
//
// - The model's protocol, as deSolve and rootSolve use it: the initialiser
//   receives a fill routine that copies the parameter vector into the model's
//   global storage, the forcing initialiser likewise for the forcing values,
//   and the derivative routine is called as derivs(&neq, &t, y, ydot, yout,
//   ip) with ip[0] the number of outputs. One such host at a time per
//   process: they all share the model's global storage.
// - A model instance of its own, made through the model library's table of
//   instance calls: the same evaluations bit for bit, on storage that no
//   other host shares, so that hosts on different threads solve different
//   columns at the same time. One host serves one thread at a time.
#ifndef DUVRIN_SOLVERS_HOST_MODEL_HOST_H_
#define DUVRIN_SOLVERS_HOST_MODEL_HOST_H_

#include <vector>

#include "host/instance_calls.h"

using FillRoutine = void (*)(int* n, double* storage);
using InitRoutine = void (*)(FillRoutine fill);
using DerivativeRoutine = void (*)(int* neq, double* t, double* y, double* ydot,
                                   double* yout, int* ip);

class ModelHost {
 public:
  ModelHost(DerivativeRoutine derivs, InitRoutine initparms,
            InitRoutine initforcs, int neq, int nout);
  // An instance of the variant (numbered as in instance_calls.h).
  ModelHost(const DuvrinInstanceCalls* calls, int variant, int neq, int nout);
  ~ModelHost();
  ModelHost(const ModelHost&) = delete;
  ModelHost& operator=(const ModelHost&) = delete;

  // False when the instance could not be made or its variant has another
  // number of states or more outputs than the host has room for.
  bool valid() const { return valid_; }

  // Hands the parameters and forcings to the model's storage. Returns false
  // when the model expects other lengths.
  bool initialise(const double* parms, int nparms, const double* forcs,
                  int nforcs);
  // The model's forcing storage (for the protocol, as its forcing
  // initialiser hands it to deSolve), or nullptr when the model expects
  // another number of forcings. Values written there hold for the following
  // evaluations.
  double* forcing_storage(int nforcs);
  // Derivatives at time t and state y (model order).
  void derivatives(double t, const double* y, double* ydot);
  // The outputs of the last evaluation.
  const std::vector<double>& outputs() const { return yout_; }

  int neq() const { return neq_; }
  long evaluations() const { return evaluations_; }
  void reset_count() { evaluations_ = 0; }

 private:
  DerivativeRoutine derivs_ = nullptr;
  InitRoutine initparms_ = nullptr;
  InitRoutine initforcs_ = nullptr;
  const DuvrinInstanceCalls* calls_ = nullptr;
  DuvrinInstance* instance_ = nullptr;
  int instance_forcings_ = -1;  // the forcing count the instance took
  bool valid_ = true;
  int neq_;
  std::vector<double> y_;
  std::vector<double> yout_;
  int ip_[3];
  long evaluations_ = 0;
};

#endif  // DUVRIN_SOLVERS_HOST_MODEL_HOST_H_
