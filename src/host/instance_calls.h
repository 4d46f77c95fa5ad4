// The model instances as a table of C functions, for compiled code in other
// shared objects: R_init_DUVRIN hands its address to R with
// R_RegisterCCallable("DUVRIN", "duvrin_instance_calls", ...), and a caller
// finds it with R_GetCCallable on R's thread, then calls the functions from
// any thread (one instance on one thread at a time). The table registers no
// routine that R code could call.
//
// Variants are numbered as the routines in the table of by-address routines:
// 0 brundexmodp, 1 brundexmodbw, 2 zortanmodp, 3 zortanmodbw.
#ifndef DUVRIN_HOST_INSTANCE_CALLS_H_
#define DUVRIN_HOST_INSTANCE_CALLS_H_

#ifdef __cplusplus
extern "C" {
#endif

// Raised when the table's functions change.
#define DUVRIN_INSTANCE_CALLS_VERSION 1

typedef struct DuvrinInstance DuvrinInstance;

typedef struct DuvrinInstanceCalls {
  int version;
  // A new instance of the variant, or NULL for an unknown variant or when
  // out of memory.
  DuvrinInstance* (*create)(int variant);
  void (*destroy)(DuvrinInstance* instance);
  // Values of the variant's state vector and of its outputs.
  int (*states)(const DuvrinInstance* instance);
  int (*outputs)(const DuvrinInstance* instance);
  // Copy count values into the parameter or forcing vector; 0 (nothing
  // copied) when count is not its length, 1 otherwise.
  int (*set_parameters)(DuvrinInstance* instance, const double* values,
                        int count);
  int (*set_forcings)(DuvrinInstance* instance, const double* values,
                      int count);
  // The forcing vector, to be rewritten between evaluations.
  double* (*forcings)(DuvrinInstance* instance);
  // Derivatives at y into ydot, outputs into yout (room for outputs()).
  void (*evaluate)(DuvrinInstance* instance, const double* y, double* ydot,
                   double* yout);
  // Bytes of storage of one instance.
  long bytes;
} DuvrinInstanceCalls;

// The table, for R_RegisterCCallable.
const DuvrinInstanceCalls* duvrin_instance_calls(void);

#ifdef __cplusplus
}
#endif

#endif  // DUVRIN_HOST_INSTANCE_CALLS_H_
