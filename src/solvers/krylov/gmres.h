// GMRES (the generalised minimal residual method, without restarts) for a
// linear system A x = b whose operator is known only by its products with a
// vector: at most `most` Arnoldi iterations, modified Gram-Schmidt
// orthogonalisation and Givens rotations of the Hessenberg matrix, until the
// residual norm is at most `forcing` times that of b. A preconditioner, and
// any weighting of the unknowns, belong to the operator the caller passes.
#ifndef DUVRIN_SOLVERS_KRYLOV_GMRES_H_
#define DUVRIN_SOLVERS_KRYLOV_GMRES_H_

#include <functional>
#include <vector>

class Gmres {
 public:
  // w = A v, both of length n.
  using Operator = std::function<void(const double* v, double* w)>;

  // x <- the iterate that minimises |A x - b| over the Krylov space of b
  // (x = 0 where b = 0). Returns the iterations used.
  int solve(int n, const double* b, double* x, int most, double forcing,
            const Operator& apply);

 private:
  double& h(int i, int j) { return hessenberg_[i * most_ + j]; }
  // One Arnoldi iteration k: A v_k orthogonalised against the basis, and the
  // rotations applied to the new column. Returns the norm of its part
  // outside the basis.
  double arnoldi(int n, int k, const Operator& apply);
  // x = V c for the coefficients c of the least-squares problem after k
  // iterations.
  void combine(int n, int k, double* x);

  int most_ = 0;
  std::vector<double> basis_, hessenberg_, cosines_, sines_, g_, coefficients_;
};

#endif  // DUVRIN_SOLVERS_KRYLOV_GMRES_H_
