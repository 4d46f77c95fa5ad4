// The host's error call for compiled code: raises an R error with the given
// message and does not return.
#ifndef DUVRIN_HOST_REXIT_H_
#define DUVRIN_HOST_REXIT_H_

[[noreturn]] void rexit(const char* message, int nchar);

#endif  // DUVRIN_HOST_REXIT_H_
