// Block copies between the host's vectors and the library's storage.
#ifndef DUVRIN_HOST_COPIES_H_
#define DUVRIN_HOST_COPIES_H_

// Copies count values from from to to; the two must not overlap.
void copy_values(double* to, const double* from, int count);

#endif  // DUVRIN_HOST_COPIES_H_
