// The four derivative routines called by the host's ODE solver:
//   brundexmodp   base model, bottom water prescribed by the forcings
//   brundexmodbw  base model, dynamic bottom-water box
//   zortanmodp    dynamic microalgae, bottom water prescribed
//   zortanmodbw   dynamic microalgae, dynamic bottom-water box
// Arguments (by address): state count and time (unused), state vector,
// derivative vector, output array and ip, whose first element is the room the
// host has for outputs.
#ifndef DUVRIN_HOST_DRIVERS_H_
#define DUVRIN_HOST_DRIVERS_H_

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
