/*
 * Renders the core's current readings, states and counters as one text page for a scraper. It
 * first copies the latest sample of each drive, then writes one metric family after another, with
 * the drives as the inner loop, because the format wants the lines of a family together. A Writer
 * collects the text and gives it up at the end. The drive index ties names, samples and counters
 * together.
 */
#include "http/metrics.h"

#include <cmath>
#include <cstdio>

namespace nolvikd::web {
namespace {

// A reading's name as a metric name: "target-velocity" -> "target_velocity".
std::string MetricName(const std::string& name) {
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return out;
}

std::string Number(double v) {
  // printf may write a NaN as "nan" or "-nan", so the format's spelling is given explicitly.
  if (std::isnan(v)) return "NaN";
  char text[64];
  // Seventeen significant digits are enough to read back the same double; 0.1 becomes
  // 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Collects the page. Family must be called before the Lines of its metric, and take last, since it
// moves the text out.
class Writer {
 public:
  void Family(const std::string& name, const char* type, const char* help) {
    out_ += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void Line(const std::string& name, const std::string& labels, double value) {
    out_ += name;
    if (!labels.empty()) out_ += "{" + labels + "}";
    out_ += " " + Number(value) + "\n";
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string Bound(double v) {
  char text[32];
  // The bound becomes a label and so part of the series' identity, which calls for the short form:
  // 0.1 stays "0.1", where Number would write 0.10000000000000001. Bounds must differ within six
  // significant digits to stay distinct.
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string DriveLabel(const std::string& name) {
  return "drive=\"" + name + "\"";
}

}  // namespace

std::string MetricsText(const Core& core, size_t clients) {
  Writer w;
  const auto& drives = core.drives();
  std::vector<Sample> samples;
  // Taken once, before any output, so that a drive's readings, state and seq on one page come from
  // the same sample.
  for (size_t i = 0; i < drives.size(); ++i) samples.push_back(core.Latest(static_cast<int>(i)));
  const auto& signals = core.signals();
  for (size_t s = 0; s < signals.size(); ++s) {
    std::string name = "nolvik_drive_" + MetricName(signals[s].name);
    std::string help = "The drive's latest " + signals[s].name + " reading";
    if (!signals[s].unit.empty()) help += " (" + signals[s].unit + ")";
    w.Family(name, "gauge", help.c_str());
    for (size_t i = 0; i < drives.size(); ++i) {
      // A sample with fewer values than there are signals gives NaN for the rest, so the series
      // stays present for each drive.
      double v = s < samples[i].values.size() ? samples[i].values[s] : std::nan("");
      w.Line(name, DriveLabel(drives[i].name), v);
    }
  }
  w.Family("nolvik_drive_state", "gauge", "1 while the drive answers, 0 while it is silent");
  for (size_t i = 0; i < drives.size(); ++i) {
    w.Line("nolvik_drive_state", DriveLabel(drives[i].name),
           samples[i].state == DriveState::kOk ? 1 : 0);
  }
  w.Family("nolvik_drive_seq", "counter", "The poll period of the drive's latest sample");
  for (size_t i = 0; i < drives.size(); ++i) {
    w.Line("nolvik_drive_seq", DriveLabel(drives[i].name), static_cast<double>(samples[i].seq));
  }
  std::vector<Core::DriveCounters> counters;
  // One copy per drive, so that the buckets, sum and count of its histogram below belong to the
  // same moment.
  for (size_t i = 0; i < drives.size(); ++i) counters.push_back(core.Counters(static_cast<int>(i)));
  w.Family("nolvik_periods_overrun_total", "counter",
           "Poll periods skipped because a round ran late");
  for (size_t i = 0; i < drives.size(); ++i) {
    w.Line("nolvik_periods_overrun_total", DriveLabel(drives[i].name),
           static_cast<double>(counters[i].overruns));
  }
  w.Family("nolvik_periods_missed_total", "counter", "Poll periods without a complete answer");
  for (size_t i = 0; i < drives.size(); ++i) {
    w.Line("nolvik_periods_missed_total", DriveLabel(drives[i].name),
           static_cast<double>(counters[i].missed));
  }
  w.Family("nolvik_round_trip_seconds", "histogram",
           "Time of a poll round: every signal of the drive, in the batch of all drives");
  for (size_t i = 0; i < drives.size(); ++i) {
    const auto& rt = counters[i].round_trips;
    std::string label = DriveLabel(drives[i].name);
    // The format's buckets are cumulative: each counts the rounds at or below its bound. The
    // values are written without summing here, so RoundTrips has to hold them in that form.
    for (size_t b = 0; b < RoundTrips::kBuckets; ++b) {
      w.Line("nolvik_round_trip_seconds_bucket",
             label + ",le=\"" + Bound(RoundTrips::kBounds[b]) + "\"",
             static_cast<double>(rt.buckets[b]));
    }
    // The format requires an +Inf bucket equal to the count, so both are written from rt.count.
    w.Line("nolvik_round_trip_seconds_bucket", label + ",le=\"+Inf\"",
           static_cast<double>(rt.count));
    w.Line("nolvik_round_trip_seconds_sum", label, rt.sum);
    w.Line("nolvik_round_trip_seconds_count", label, static_cast<double>(rt.count));
  }
  w.Family("nolvik_clients_connected", "gauge", "HTTP and WebSocket connections open now");
  w.Line("nolvik_clients_connected", "", static_cast<double>(clients));
  return w.take();
}

}  // namespace nolvikd::web
