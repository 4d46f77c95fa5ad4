// The fields of a line of the tables in inst/layout.
#ifndef DUVRIN_TESTS_SUPPORT_CSV_H_
#define DUVRIN_TESTS_SUPPORT_CSV_H_

#include <string>
#include <vector>

// One field of a CSV line; fields in double quotes may hold commas and
// doubled quotes.
inline std::vector<std::string> split_csv_line(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (int k = 0; k < static_cast<int>(line.size()); ++k) {
    const char c = line[k];
    if (quoted) {
      if (c == '"' && k + 1 < static_cast<int>(line.size()) &&
          line[k + 1] == '"') {
        fields.back() += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

#endif  // DUVRIN_TESTS_SUPPORT_CSV_H_
