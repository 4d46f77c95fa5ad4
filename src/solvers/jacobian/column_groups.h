// The elements of a Jacobian pattern bucketed by column, and the columns
// split into groups that share no row, so that one derivative evaluation
// with every column of a group perturbed gives all of the group's columns
// by forward differences (Curtis, Powell and Reid).
#ifndef DUVRIN_SOLVERS_JACOBIAN_COLUMN_GROUPS_H_
#define DUVRIN_SOLVERS_JACOBIAN_COLUMN_GROUPS_H_

#include <vector>

struct ColumnGroups {
  // Rows of column c: rows[start[c]] .. rows[start[c + 1] - 1].
  std::vector<int> start, rows;
  // Columns of group g: columns[group_start[g]] up to, not including,
  // columns[group_start[g + 1]].
  std::vector<int> group_start, columns;
  int groups() const { return static_cast<int>(group_start.size()) - 1; }
};

// pattern_rows/cols: 0-based (row, column) pairs, all within 0 .. n - 1;
// kept[k] says whether pair k belongs to the pattern. A column joins the
// first group none of whose columns shares a row with it, taking the columns
// in the order `order` (a permutation of 0 .. n - 1).
ColumnGroups group_columns(int n, const std::vector<int>& pattern_rows,
                           const std::vector<int>& pattern_cols,
                           const std::vector<char>& kept,
                           const std::vector<int>& order);

#endif  // DUVRIN_SOLVERS_JACOBIAN_COLUMN_GROUPS_H_
