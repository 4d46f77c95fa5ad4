#include "solvers/r/r_events.h"

#include <R_ext/Utils.h>

#include <chrono>
#include <string>

namespace {

// The message of the error the last look met; empty for an interrupt.
std::string& stop_message() {
  static std::string message;
  return message;
}

SEXP look(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

SEXP keep_message(SEXP condition, void*) {
  SEXP message = TYPEOF(condition) == VECSXP && XLENGTH(condition) > 0
                     ? VECTOR_ELT(condition, 0)
                     : R_NilValue;
  stop_message() = TYPEOF(message) == STRSXP && XLENGTH(message) > 0
                       ? CHAR(STRING_ELT(message, 0))
                       : "an error while looking for an interrupt";
  return R_NilValue;
}

// An error (a time limit) is caught here with its message; an interrupt is
// no error and ends the top-level context R_ToplevelExec() sets up.
void look_catching_errors(void*) {
  R_tryCatchError(look, nullptr, keep_message, nullptr);
}

// A look (through R's condition handling, some 20 us) at most every
// kLookInterval: a steady-state solve asks before each of its ~25
// iterations of ~0.1 ms.
constexpr std::chrono::milliseconds kLookInterval(20);

}  // namespace

bool r_allows_going_on() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last_look;
  const Clock::time_point now = Clock::now();
  if (now - last_look < kLookInterval) return true;
  last_look = now;
  stop_message().clear();
  const bool finished = R_ToplevelExec(look_catching_errors, nullptr);
  return finished && stop_message().empty();
}

extern "C" SEXP duvrin_stop_reason() {
  return stop_message().empty() ? R_NilValue
                                : Rf_mkString(stop_message().c_str());
}
