// Translation between the model's state order (one block per species, each
// block the optional box value followed by the layers) and the
// layer-interleaved order of the Newton matrix (all species of layer 1, then
// of layer 2, ..., then the box values).
#ifndef DUVRIN_SOLVERS_JACOBIAN_COLUMN_ORDER_H_
#define DUVRIN_SOLVERS_JACOBIAN_COLUMN_ORDER_H_

struct ColumnOrder {
  int species;
  int layers;
  bool box;

  int size() const { return species * (layers + (box ? 1 : 0)); }
  int interleaved(int model) const {
    const int stride = layers + (box ? 1 : 0);
    const int block = model / stride;
    const int position = model % stride - (box ? 1 : 0);
    if (position < 0) return layers * species + block;
    return position * species + block;
  }
};

#endif  // DUVRIN_SOLVERS_JACOBIAN_COLUMN_ORDER_H_
