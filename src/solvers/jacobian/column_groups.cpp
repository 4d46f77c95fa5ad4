/*
 * Runs two counting sorts with a greedy colouring between them. The first buckets the kept
 * elements by column, the colouring reads those buckets to give each column a group, and the
 * second buckets the columns by group. Elements dropped by `kept` get no storage and cause no
 * conflicts.
 */
#include "solvers/jacobian/column_groups.h"

#include <cstddef>

ColumnGroups group_columns(int n, const std::vector<int>& pattern_rows,
                           const std::vector<int>& pattern_cols,
                           const std::vector<char>& kept,
                           const std::vector<int>& order) {
  ColumnGroups g;
  // Counts go one place up so that the running sum turns them into starts: column counts 2, 0, 1
  // become 0, 2, 2, 3.
  g.start.assign(n + 1, 0);
  for (std::size_t k = 0; k < pattern_cols.size(); ++k) {
    if (kept[k]) ++g.start[pattern_cols[k] + 1];
  }
  for (int c = 0; c < n; ++c) g.start[c + 1] += g.start[c];
  g.rows.resize(g.start[n]);
  std::vector<int> fill(g.start.begin(), g.start.end() - 1);
  for (std::size_t k = 0; k < pattern_cols.size(); ++k) {
    if (kept[k]) g.rows[fill[pattern_cols[k]]++] = pattern_rows[k];
  }
  std::vector<int> group_of(n, -1);
  std::vector<std::vector<char>> used;
  for (int c : order) {
    int group = 0;
    for (;; ++group) {
      // A fresh group has no rows taken, so the search ends here at the latest.
      if (group == static_cast<int>(used.size())) used.emplace_back(n, 0);
      bool free = true;
      for (int k = g.start[c]; k < g.start[c + 1] && free; ++k) {
        free = !used[group][g.rows[k]];
      }
      if (free) break;
    }
    for (int k = g.start[c]; k < g.start[c + 1]; ++k) {
      used[group][g.rows[k]] = 1;
    }
    group_of[c] = group;
  }
  const int groups = static_cast<int>(used.size());
  g.group_start.assign(groups + 1, 0);
  for (int c = 0; c < n; ++c) ++g.group_start[group_of[c] + 1];
  for (int k = 0; k < groups; ++k) g.group_start[k + 1] += g.group_start[k];
  g.columns.resize(n);
  std::vector<int> next(g.group_start.begin(), g.group_start.end() - 1);
  for (int c = 0; c < n; ++c) g.columns[next[group_of[c]]++] = c;
  return g;
}
