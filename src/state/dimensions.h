// Column geometry shared by every storage area: 100 sediment layers, layer 1 at
// the sediment-water interface, and their 101 interfaces (interface 1 is the
// sediment surface, interface 101 the lower boundary of the model domain).
#ifndef DUVRIN_STATE_DIMENSIONS_H_
#define DUVRIN_STATE_DIMENSIONS_H_

// Number of sediment layers.
constexpr int kLayers = 100;
// Number of layer interfaces.
constexpr int kInterfaces = kLayers + 1;

#endif  // DUVRIN_STATE_DIMENSIONS_H_
