// Kept out of line on purpose: with the size and the alignment of a global
// destination in view, the compiler expands a copy into a string instruction
// that takes about twice as long, for the few kilobytes of a state or output
// block, as the C library's copy, which this call reaches.
#include "host/copies.h"

#include <cstring>

void copy_values(double* to, const double* from, int count) {
  std::memcpy(to, from, sizeof(double) * count);
}
