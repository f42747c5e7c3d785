/*
 * Turns the collected rows into a text table or a JSON file. Both walk rows_ in the order of Add,
 * so the callers decide the grouping. Number picks the digits shown in the table, while the JSON
 * keeps the unrounded figures. Optional parts of a row become blank columns in the one and absent
 * keys in the other.
 */
#include "report.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

namespace bench {
namespace {

std::string Number(double v) {
  char buf[32];
  double a = std::fabs(v);
  // Fewer decimals as the size grows: 0.25 gives "0.250", 2.5 gives "2.50", 150 gives "150.0" and
  // 1234.6 gives "1235".
  const char* format = a >= 1000 ? "%.0f" : a >= 100 ? "%.1f" : a >= 1 ? "%.2f" : "%.3f";
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

}  // namespace

std::optional<double> Report::Find(const std::string& section, const std::string& measure,
                                   const std::string& mode) const {
  for (const Row& r : rows_) {
    if (r.section == section && r.measure == measure && r.mode == mode) return r.value;
  }
  return std::nullopt;
}

void Report::Print(std::FILE* out) const {
  std::fprintf(out, "%-12s %-46s %-4s %12s %-8s %21s %7s  %s\n", "section", "measure", "mode",
               "median", "unit", "p10 .. p90", "ratio", "note");
  std::string last;
  for (const Row& r : rows_) {
    // A blank line parts two sections; the test on last keeps one from following the header.
    if (r.section != last && !last.empty()) std::fputc('\n', out);
    last = r.section;
    std::string spread;
    if (r.spread) spread = Number(r.spread->p10) + " .. " + Number(r.spread->p90);
    std::string ratio = r.ratio ? Number(*r.ratio) + "x" : "";
    std::fprintf(out, "%-12s %-46s %-4s %12s %-8s %21s %7s  %s\n", r.section.c_str(),
                 r.measure.c_str(), r.mode.c_str(), Number(r.value).c_str(), r.unit.c_str(),
                 spread.c_str(), ratio.c_str(), r.note.c_str());
  }
}

namespace {

// Non-finite figures have no JSON form; they are written as null.
nlohmann::ordered_json Figure(double v) {
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json();
}

}  // namespace

bool Report::WriteJson(const std::string& path, const std::string& context) const {
  using Json = nlohmann::ordered_json;
  // Made an array explicitly, so that a report without rows is written as [] and not as null.
  Json results = Json::array();
  for (const Row& r : rows_) {
    Json row{{"section", r.section},
             {"measure", r.measure},
             {"mode", r.mode},
             {"value", Figure(r.value)},
             {"unit", r.unit}};
    if (r.spread) {
      row["p10"] = Figure(r.spread->p10);
      row["p90"] = Figure(r.spread->p90);
      row["samples"] = r.spread->samples;
    }
    if (r.ratio) row["ratio"] = Figure(*r.ratio);
    if (!r.note.empty()) row["note"] = r.note;
    results.push_back(std::move(row));
  }
  std::ofstream out(path);
  // With the replace handler, invalid UTF-8 in a name or note becomes a replacement character; the
  // default handler would throw.
  out << Json{{"context", context}, {"results", results}}.dump(2, ' ', false,
                                                               Json::error_handler_t::replace)
      << "\n";
  return static_cast<bool>(out);
}

}  // namespace bench
