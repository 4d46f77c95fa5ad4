// R's look for events (an interrupt, the limits of setTimeLimit()) from
// compiled code that must leave its own frames normally before R acts: the
// look runs outside them, and what it met is kept for R to raise once the
// solvers have returned. R's thread only.
#ifndef DUVRIN_SOLVERS_R_R_EVENTS_H_
#define DUVRIN_SOLVERS_R_R_EVENTS_H_

#include <Rinternals.h>

// Whether the computation may go on: false after an interrupt or an error
// raised by the look (a time limit reached), which stop_reason() tells.
// Looks at most every 20 ms; true in between.
bool r_allows_going_on();

extern "C" {

// Why the last look stopped a computation: the error's message, or NULL
// for an interrupt (or nothing met).
SEXP duvrin_stop_reason();
}

#endif  // DUVRIN_SOLVERS_R_R_EVENTS_H_
