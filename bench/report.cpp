#include "report.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

std::string Number(double v) {
  char buf[32];
  double a = std::fabs(v);
  const char* format = a >= 1000 ? "%.0f" : a >= 100 ? "%.1f" : a >= 1 ? "%.2f" : "%.3f";
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  std::ostringstream s;
  s.precision(6);
  s << v;
  return s.str();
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

bool Report::WriteJson(const std::string& path, const std::string& context) const {
  std::ofstream out(path);
  out << "{\n  \"context\": " << JsonText(context) << ",\n  \"results\": [";
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& r = rows_[i];
    out << (i ? "," : "") << "\n    {\"section\": " << JsonText(r.section)
        << ", \"measure\": " << JsonText(r.measure) << ", \"mode\": " << JsonText(r.mode)
        << ", \"value\": " << JsonNumber(r.value) << ", \"unit\": " << JsonText(r.unit);
    if (r.spread) {
      out << ", \"p10\": " << JsonNumber(r.spread->p10)
          << ", \"p90\": " << JsonNumber(r.spread->p90) << ", \"samples\": " << r.spread->samples;
    }
    if (r.ratio) out << ", \"ratio\": " << JsonNumber(*r.ratio);
    if (!r.note.empty()) out << ", \"note\": " << JsonText(r.note);
    out << "}";
  }
  out << "\n  ]\n}\n";
  return static_cast<bool>(out);
}

}  // namespace bench
