// Registration with R: seven by-address routines, and no lookup of any other
// name. The table of model instances is handed to compiled code of other
// shared objects (R_GetCCallable), not to R code.
#include "host/registration.h"

#include "host/drivers.h"
#include "host/initialisers.h"
#include "host/instance_calls.h"

namespace {

// Through void (*)(), the generic function pointer, to R's routine type.
template <typename Routine>
DL_FUNC routine(Routine* address) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(address));
}

}  // namespace

extern "C" {

const R_FortranMethodDef FEntries[kRegisteredRoutines + 1] = {
    {"initbrundexp", routine(&initbrundexp), 1, nullptr},
    {"initforcp", routine(&initforcp), 1, nullptr},
    {"initzortanp", routine(&initzortanp), 1, nullptr},
    {"brundexmodp", routine(&brundexmodp), 6, nullptr},
    {"brundexmodbw", routine(&brundexmodbw), 6, nullptr},
    {"zortanmodp", routine(&zortanmodp), 6, nullptr},
    {"zortanmodbw", routine(&zortanmodbw), 6, nullptr},
    {nullptr, nullptr, 0, nullptr}};

void R_init_DUVRIN(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, nullptr, FEntries, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_RegisterCCallable("DUVRIN", "duvrin_instance_calls",
                      routine(&duvrin_instance_calls));
}

}  // extern "C"
