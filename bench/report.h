// The results of one run: printed as one table and written as JSON.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "stats.h"

namespace bench {

struct Row {
  std::string section;  // "round trip", "concurrency", "open/close", "memory", ...
  std::string measure;
  std::string mode;  // "udp", "tcp" or ""
  double value = 0;  // the median, or the single figure
  std::string unit;
  std::optional<Summary> spread;  // for sampled values
  std::optional<double> ratio;    // library/floor
  std::string note;
};

class Report {
 public:
  void Add(Row row) { rows_.push_back(std::move(row)); }
  // The value of the first row that matches, if any.
  std::optional<double> Find(const std::string& section, const std::string& measure,
                             const std::string& mode) const;
  void Print(std::FILE* out) const;
  bool WriteJson(const std::string& path, const std::string& context) const;

 private:
  std::vector<Row> rows_;
};

}  // namespace bench
