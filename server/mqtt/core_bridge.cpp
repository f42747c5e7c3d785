/*
 * Connects the MQTT edge node to the core in both directions. The constructor describes drives,
 * signals and parameters to the node; after Start, snapshots and parameter writes flow from the
 * core's subscription into node_. The other way, WriteParameter and Command use Wait to turn the
 * core's callbacks into blocking calls. The node counts signals and parameters by its own
 * positions, which signal_of_value_ and parameter_index_ translate to the core's indexes, so both
 * must keep the order of the description.
 */
#include "mqtt/core_bridge.h"

#include <nolvik.h>

#include <chrono>
#include <cmath>
#include <future>

namespace nolvikd::mqtt {
namespace {

// Longer than any action of the core takes: a period's spare time, the library's time-out
// and its retries.
constexpr auto kActionLimit = std::chrono::seconds(3);

// Types not listed here are published as doubles.
DataType TypeOf(const nolvikd::ParameterInfo& parameter) {
  switch (parameter.type) {
    case NOLVIK_TYPE_INT32:
      return DataType::kInt32;
    case NOLVIK_TYPE_UINT8:
    case NOLVIK_TYPE_HEX_BYTE:
      return DataType::kUInt8;
    case NOLVIK_TYPE_UINT32:
      return DataType::kUInt32;
    default:
      return DataType::kDouble;
  }
}

// Every integer type is held as int64_t, unsigned ones too. llround rounds to nearest, halves away
// from zero: 2.6 gives 3 and -2.5 gives -3.
Value ValueOf(DataType type, double number) {
  if (type == DataType::kDouble) return number;
  return static_cast<int64_t>(std::llround(number));
}

// A Value holding none of these types gives NaN.
double NumberOf(const Value& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* u = std::get_if<uint64_t>(&value)) return static_cast<double>(*u);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
  return NAN;
}

ActionResult ResultOf(const Outcome& outcome, DataType type) {
  ActionResult result;
  result.ok = outcome.ok();
  result.code = outcome.code;
  result.text = outcome.description;
  if (outcome.value) result.value = ValueOf(type, *outcome.value);
  return result;
}

}  // namespace

CoreBridge::CoreBridge(Core& core, const MqttConfig& config, std::string password, LogSink log)
    : core_(core) {
  BrokerAddress broker;
  ParseBrokerUrl(config.broker, broker);
  // This label goes to the core with each write and command made by the bridge.
  actor_.label = "mqtt@" + broker.host;

  NodeFacts facts;
  facts.library_version = NolvikGetVersion();
  facts.poll_hz = core.config().server.poll_hz;
  for (const auto& drive : core.drives()) facts.drives.push_back(drive.name);
  DriveDescription& d = facts.description;
  const auto& signals = core.signals();
  // Status and alarm are described apart from the plain signals, so positions shift: position,
  // status, velocity at 0, 1, 2 leave position and velocity, with signal_of_value_ holding 0 and
  // 2.
  for (size_t i = 0; i < signals.size(); ++i) {
    if (signals[i].name == "status") {
      d.status = true;
    } else if (signals[i].name == "alarm") {
      d.alarm = true;
    } else {
      d.signals.push_back(
          {signals[i].name, signals[i].unit, signals[i].kind == NOLVIK_READING_COUNTER});
      signal_of_value_.push_back(i);
    }
  }
  for (const auto& bit : core.description().status_bits())
    d.status_bits.push_back({bit.name, bit.mask});
  for (const auto& bit : core.description().alarm_bits())
    d.alarm_bits.push_back({bit.name, bit.mask});
  for (const auto& p : core.description().parameters()) {
    // Skipping here makes the node's positions differ from the library's indexes; the two lists
    // below must be extended together.
    if (!p.readable && !p.writable) continue;
    d.parameters.push_back({p.name, TypeOf(p), p.writable, p.minimum, p.maximum});
    parameter_index_.push_back(p.index);
  }
  // Last, because facts is moved away here, and d refers into it.
  node_ = std::make_unique<EdgeNode>(config, std::move(password), std::move(facts), *this,
                                     std::move(log));
}

CoreBridge::~CoreBridge() {
  Stop();
}

bool CoreBridge::Start(std::string& error) {
  // The node starts before the subscription, so no snapshot is offered to one that has not
  // started. On failure subscription_ is left unset.
  if (!node_->Start(error)) return false;
  subscription_ = core_.Subscribe(
      [this](const std::shared_ptr<const nolvikd::Snapshot>& snapshot) {
        Snapshot out;
        for (size_t i = 0; i < snapshot->drives.size(); ++i) {
          const Sample& sample = snapshot->drives[i];
          DriveSample& drive = out.drives.emplace_back();
          drive.ok = sample.state == DriveState::kOk;
          // Seconds to whole milliseconds: 12.3456 becomes 12346.
          drive.time_ms = static_cast<uint64_t>(std::llround(sample.time * 1000));
          // A value the sample lacks is passed as nullopt, not skipped, so later signals keep
          // their positions.
          for (const size_t v : signal_of_value_) {
            drive.signals.push_back(
                v < sample.values.size() ? std::optional<double>(sample.values[v]) : std::nullopt);
          }
          drive.status = sample.status;
          drive.alarm = sample.alarm;
          // One total over all drives, built anew for each snapshot.
          out.periods_overrun += core_.Counters(static_cast<int>(i)).overruns;
        }
        node_->Offer(out);
      },
      [this](const Event& event) {
        // A write by any client of the server changes the parameter's metric.
        if (event.kind != "command" || event.drive < 0 ||
            event.detail.value("command", "") != "write" || !event.detail.value("ok", false)) {
          return;
        }
        // The event names the parameter; its library index is then searched in parameter_index_
        // for the position the node knows. A parameter left out of the description matches nothing
        // and is not offered.
        const auto* p = core_.description().FindParameter(event.detail.value("parameter", ""));
        if (p == nullptr || !event.detail.contains("value")) return;
        for (size_t i = 0; i < parameter_index_.size(); ++i) {
          if (parameter_index_[i] != p->index) continue;
          node_->OfferParameter(static_cast<size_t>(event.drive), i,
                                ValueOf(TypeOf(*p), event.detail["value"].get<double>()));
        }
      });
  return true;
}

// Can be called twice, as by main and then the destructor: the zeroed subscription_ prevents a
// second Unsubscribe. Unsubscribing comes before the node stops.
void CoreBridge::Stop() {
  if (subscription_ != 0) core_.Unsubscribe(subscription_);
  subscription_ = 0;
  if (node_) node_->Stop();
}

// Gives one entry per described parameter, in that order; one with no cached value becomes an
// empty Value, so the positions hold.
std::vector<Value> CoreBridge::CachedParameters(size_t drive) {
  const auto cached = core_.CachedParameters(static_cast<int>(drive));
  std::vector<Value> values;
  for (size_t i = 0; i < parameter_index_.size(); ++i) {
    const auto found = cached.find(parameter_index_[i]);
    const auto* p = core_.description().Parameter(parameter_index_[i]);
    values.push_back(found == cached.end() || p == nullptr ? Value{}
                                                           : ValueOf(TypeOf(*p), found->second));
  }
  return values;
}

// The values read are not passed on; done only tells that the read has ended.
void CoreBridge::RefreshParameters(size_t drive, std::function<void()> done) {
  core_.ReadParameters(static_cast<int>(drive),
                       [done = std::move(done)](std::vector<ParameterValue>) { done(); });
}

// Blocks the caller for at most kActionLimit. It must not run on a thread the core needs for
// delivering the answer, or it would wait out the whole limit.
Outcome CoreBridge::Wait(const std::function<void(Done)>& start) {
  // The answer may come after the wait gave up: the promise outlives it.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  start([promise](const Outcome& outcome) { promise->set_value(outcome); });
  // Giving up cancels nothing: the core may still carry out the action after this outcome is
  // returned.
  if (future.wait_for(kActionLimit) != std::future_status::ready) {
    Outcome late;
    late.kind = Outcome::Kind::kUnavailable;
    late.description = "no answer from the drive in time";
    return late;
  }
  return future.get();
}

ActionResult CoreBridge::WriteParameter(size_t drive, const ParameterInfo& parameter,
                                        const Value& value) {
  const int index = static_cast<int>(drive);
  size_t n = 0;
  // Finds the position by name, stem against the core's name; n reaches the size when nothing
  // matches.
  while (n < parameter_index_.size() &&
         core_.description().Parameter(parameter_index_[n])->name != parameter.stem) {
    ++n;
  }
  if (n == parameter_index_.size()) return {false, 0, "no such parameter", {}};
  const int32_t library_index = parameter_index_[n];
  // Capturing by reference works because Wait calls this lambda before it returns.
  const Outcome written = Wait([&](Done done) {
    core_.WriteParameter(index, library_index, NumberOf(value), actor_, std::move(done));
  });
  // The answer is what the drive holds now, read back, whether the write went through or not.
  const Outcome read =
      Wait([&](Done done) { core_.ReadParameter(index, library_index, std::move(done)); });
  // Success, code and text come from the write, the value from the read when that worked: a
  // refused write of 50 on a drive holding 40 gives ok false with value 40.
  ActionResult result = ResultOf(written, parameter.type);
  if (read.ok()) result.value = ResultOf(read, parameter.type).value;
  return result;
}

ActionResult CoreBridge::Command(size_t drive, const std::string& command) {
  // An unknown name is answered at once, without a call to the core.
  const auto which = CommandFromName(command);
  if (!which) return {false, 0, "no such command", {}};
  const Outcome outcome = Wait([&](Done done) {
    core_.RunCommand(static_cast<int>(drive), *which, 0, actor_, std::move(done));
  });
  return ResultOf(outcome, DataType::kBoolean);
}

bool CoreBridge::LeaseHeld() {
  return core_.Lease().held;
}

}  // namespace nolvikd::mqtt
