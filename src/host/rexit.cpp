// R error for by-address routines. Nothing with a destructor is live in the
// library when this is called, so the non-local exit leaks nothing.
#include "host/rexit.h"

#include <R_ext/Error.h>

void rexit(const char* message, int nchar) { Rf_error("%.*s", nchar, message); }
