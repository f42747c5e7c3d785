/*
 * Runs a Sparkplug edge node on a single thread, which owns the broker session, the birth state
 * and the store. Other threads only queue snapshots and parameter values under a mutex, or report
 * finished refreshes through a separate inbox. Each pass of Run services the network, publishes
 * births when they are due, carries out queued commands, and then turns the snapshots into DATA.
 * DATA are written to the store before they are published, so what was missed during an outage can
 * be replayed as historical after the next births. A device's DATA go out only after its DBIRTH on
 * the current connection.
 */
#include "mqtt/edge_node.h"

#include <algorithm>

#include "mqtt/bdseq.h"
#include "mqtt/commands.h"
#include "mqtt/topics.h"

namespace nolvikd::mqtt {
namespace {

using std::chrono::milliseconds;

constexpr size_t kMaxOffered = 256;
constexpr int kConnectTimeoutMs = 2000;
constexpr auto kMaxBackoff = std::chrono::seconds(5);
// A connection can be dead for two keep-alives before the client notices: what was sent
// in that time may be lost, so it is resent with the store.
constexpr uint64_t kResendWindowMs = (2 * EdgeNode::kKeepAliveSeconds + 2) * 1000;
// Bounds the replay work of one pass, so that live DATA and commands get their turn between
// batches of stored records.
constexpr size_t kReplayPerStep = 64;
constexpr uint64_t kMaxHeldBytes = 16 * 1024 * 1024;
constexpr auto kRefreshLimit = std::chrono::seconds(3);

// These stay below 10000, where the aliases of the first drive begin. Zero is left out because
// AddNodeMetric takes it as "no alias".
enum NodeAlias : uint64_t {
  kLibraryVersion = 1,
  kDriveCount,
  kPollRate,
  kPeriodsOverrun,
  kCommandsRefused,
  kStoreDropped,
};

void AddNodeMetric(Payload& payload, const char* name, uint64_t alias, DataType type,
                   const Value& value, uint64_t now) {
  Metric* metric = payload.add_metrics();
  metric->set_name(name);
  if (alias != 0) metric->set_alias(alias);
  metric->set_datatype(static_cast<uint32_t>(type));
  metric->set_timestamp(now);
  SetValue(*metric, type, value);
}

// Sends the alias without name or datatype, so the metric must have been announced with that alias
// in the NBIRTH.
void AddChange(Payload& payload, uint64_t alias, DataType type, const Value& value, uint64_t now) {
  Metric* metric = payload.add_metrics();
  metric->set_alias(alias);
  metric->set_timestamp(now);
  SetValue(*metric, type, value);
}

}  // namespace

EdgeNode::EdgeNode(MqttConfig config, std::string password, NodeFacts facts, DriveActions& actions,
                   LogSink log)
    : config_(std::move(config)),
      password_(std::move(password)),
      facts_(std::move(facts)),
      actions_(actions),
      log_(std::move(log)) {
  ParseBrokerUrl(config_.broker, broker_);
  // The shortest gap between two NDATA: publish_hz 2 gives 500 ms. The floor of 0.1 avoids a
  // division by zero and limits the gap to 10 s.
  interval_ = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / std::max(config_.publish_hz, 0.1)));
  for (size_t i = 0; i < facts_.drives.size(); ++i) {
    // Each device keeps a reference to the description, so it must get the member facts_ and not
    // the constructor's argument, which has been moved from.
    devices_.emplace_back(i, facts_.description, config_.deadband);
  }
  ok_.assign(facts_.drives.size(), false);
  born_.assign(facts_.drives.size(), false);
  refreshing_.assign(facts_.drives.size(), false);
  refreshing_since_.assign(facts_.drives.size(), Clock::time_point{});
  held_.resize(facts_.drives.size());
}

// The thread uses this object's members, so it must be joined before they are destroyed.
EdgeNode::~EdgeNode() {
  Stop();
}

// The store is opened before the thread starts, because the thread uses it without a lock. On
// failure no thread runs, and Stop has nothing to join.
bool EdgeNode::Start(std::string& error) {
  if (!spool_.Open(config_.store_dir, static_cast<uint64_t>(config_.store_max_mb * 1024 * 1024),
                   error)) {
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Waits until Run has sent its NDEATH and synced the store. It can be called again, but not from
// the node's own thread, which cannot join itself.
void EdgeNode::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// Never waits for the network: when 256 snapshots are queued, the oldest makes room for the new
// one.
void EdgeNode::Offer(const Snapshot& snapshot) {
  std::lock_guard lock(offered_mutex_);
  if (offered_.size() >= kMaxOffered) offered_.pop_front();
  offered_.push_back(snapshot);
}

void EdgeNode::OfferParameter(size_t drive, size_t parameter, const Value& value) {
  std::lock_guard lock(offered_mutex_);
  if (offered_parameters_.size() >= kMaxOffered)
    offered_parameters_.erase(offered_parameters_.begin());
  // The time is taken here, when the value is known, and not when the node's thread gets round to
  // it.
  offered_parameters_.push_back({drive, parameter, value, NowMs()});
}

void EdgeNode::Log(const std::string& line) {
  if (log_) log_(line);
}

void EdgeNode::Run() {
  while (!stop_) {
    if (!session_ && Clock::now() >= next_attempt_) TryConnect();
    if (session_) {
      if (!session_->Loop(2)) {
        LoseConnection("the connection to the broker was lost");
      }
    } else {
      // Without a session there is no network wait to pace the loop. The rest of the pass still
      // runs, so samples are stored while offline.
      std::this_thread::sleep_for(milliseconds(2));
    }
    if (host_went_offline_) {
      host_went_offline_ = false;
      if (phase_ == Phase::kBorn) {
        Log("the primary host went offline; NDEATH, waiting for it");
        const std::string death = DeathPayload();
        // A clean MQTT disconnect makes the broker discard the will, so the NDEATH has to be
        // published explicitly first.
        session_->Publish(NodeTopic(config_.group_id, "NDEATH", config_.edge_node_id), death, 1,
                          false);
        session_->Disconnect(500);
        LoseConnection("");
        // Must come after LoseConnection, which sets a back-off delay. This was a deliberate
        // disconnect, so the node reconnects at once and then waits for the host.
        next_attempt_ = Clock::now();
      }
    }
    if (phase_ == Phase::kWaitingForHost && host_.online()) PublishBirths();
    // The request is dropped when the node is not born, since the births still to come answer it
    // anyway.
    if (rebirth_requested_ && phase_ == Phase::kBorn) PublishBirths();
    rebirth_requested_ = false;
    for (auto& [device, payload] : device_commands_) HandleDeviceCommand(device, payload);
    device_commands_.clear();
    TakeSnapshots(true);
    TakeRefreshed();
    FlushData();
    FlushNodeData();
    ReplayStep();
    const auto now = Clock::now();
    if (now - last_sync_ >= milliseconds(500)) {
      last_sync_ = now;
      spool_.Sync();
      // Records are trimmed only while online with no replay running; at other times they may
      // still be owed to the host. The extra 10 s keeps the trim clear of the resend window that
      // LoseConnection goes back to.
      if (online() && !spool_.replaying()) spool_.Trim(NowMs() - kResendWindowMs - 10000);
    }
  }
  if (session_ && session_->connected()) {
    const std::string death = DeathPayload();
    session_->Publish(NodeTopic(config_.group_id, "NDEATH", config_.edge_node_id), death, 1, false);
    session_->Disconnect(500);
  }
  session_.reset();
  spool_.Sync();
}

// Serves both as the connection's will and as the NDEATH sent on purpose. It carries the bdSeq of
// the current connection, which the NBIRTH repeats so that a host can match a death to its birth.
// bd_seq_ must therefore be set before the connect.
std::string EdgeNode::DeathPayload() const {
  Payload payload;
  payload.set_timestamp(NowMs());
  Metric* metric = payload.add_metrics();
  metric->set_name("bdSeq");
  metric->set_datatype(static_cast<uint32_t>(DataType::kInt64));
  metric->set_long_value(bd_seq_);
  return payload.SerializeAsString();
}

void EdgeNode::TryConnect() {
  std::string error;
  // A try that never reached the broker uses no bdSeq.
  bd_seq_ = NextBdSeq(config_.store_dir);
  auto session =
      std::make_unique<Session>([this](const std::string& topic, std::string_view payload) {
        HandleMessage(topic, payload);
      });
  SessionOptions options;
  options.broker = broker_;
  options.client_id = config_.group_id + ":" + config_.edge_node_id;
  options.username = config_.username;
  options.password = password_;
  options.ca_file = config_.ca_file;
  options.cert_file = config_.cert_file;
  options.key_file = config_.key_file;
  options.keepalive_s = kKeepAliveSeconds;
  // Subscriptions go before any birth, on the same connection.
  std::vector<std::string> topics = {
      NodeTopic(config_.group_id, "NCMD", config_.edge_node_id),
      NodeTopic(config_.group_id, "DCMD", config_.edge_node_id) + "/+"};
  if (!config_.primary_host_id.empty()) topics.push_back(StateTopic(config_.primary_host_id));
  session_ = std::move(session);
  if (!session_->Connect(options, NodeTopic(config_.group_id, "NDEATH", config_.edge_node_id),
                         DeathPayload(), kConnectTimeoutMs, error) ||
      !session_->Subscribe(topics, kConnectTimeoutMs, error)) {
    // A failed connect and a failed subscribe end the same way: the session is dropped and Run
    // tries again after the delay.
    session_.reset();
    Log("broker " + config_.broker + ": " + error + "; next try in " +
        std::to_string(std::chrono::duration_cast<milliseconds>(backoff_).count()) + " ms");
    next_attempt_ = Clock::now() + backoff_;
    // The delay doubles after each failure up to 5 s: 100 ms, 200, 400 and so on to 3200, then
    // 5000.
    backoff_ = std::min<Clock::duration>(backoff_ * 2, kMaxBackoff);
    return;
  }
  // The number counts as used only now that the connect succeeded. A failure to keep it is logged,
  // and the connection goes on.
  if (!KeepBdSeq(config_.store_dir, bd_seq_, error)) Log("bdSeq not kept: " + error);
  backoff_ = milliseconds(100);
  Log("connected to " + config_.broker + " with bdSeq " + std::to_string(bd_seq_));
  phase_ = Phase::kWaitingForHost;
  // With a primary host configured, the births wait until Run sees its STATE as online.
  if (config_.primary_host_id.empty()) PublishBirths();
}

// Drops the session and plans the reconnect and the replay. Run calls it after the network step,
// never from a message callback, because it destroys the session.
void EdgeNode::LoseConnection(const std::string& why) {
  if (!why.empty()) Log(why);
  // If a replay is already due, its earlier start is kept. Otherwise a second loss before the next
  // births would move the start forward and skip records.
  if (phase_ == Phase::kBorn && !replay_due_) {
    replay_due_ = true;
    replay_from_ = NowMs() - kResendWindowMs;
    // A replay cut short starts again from its own beginning: at full speed it sends far
    // more than the resend window in a moment, and what was in flight is unknown.
    if (spool_.replaying()) replay_from_ = std::min(replay_from_, replay_running_from_);
  }
  session_.reset();
  phase_ = Phase::kDisconnected;
  std::fill(born_.begin(), born_.end(), false);
  next_attempt_ = Clock::now() + backoff_;
  backoff_ = std::min<Clock::duration>(backoff_ * 2, kMaxBackoff);
}

// Sequence numbers are given in the order of the calls, so everything numbered has to pass through
// here on the node's thread.
bool EdgeNode::Publish(const std::string& topic, Payload& payload, bool with_seq, int qos) {
  if (with_seq) payload.set_seq(seq_++);
  return session_ && session_->Publish(topic, payload.SerializeAsString(), qos, false);
}

void EdgeNode::PublishBirths() {
  // Births carry the latest values; what was due as DATA is part of them, and no DATA goes
  // out between a rebirth's request and its last DBIRTH.
  TakeSnapshots(false);
  const uint64_t now = NowMs();
  // The NBIRTH gets 0, and the DBIRTHs and DATA that follow count on from it.
  seq_ = 0;
  Payload birth;
  birth.set_timestamp(now);
  AddNodeMetric(birth, "bdSeq", 0, DataType::kInt64, int64_t{bd_seq_}, now);
  AddNodeMetric(birth, "Node Control/Rebirth", 0, DataType::kBoolean, false, now);
  AddNodeMetric(birth, "Node Info/Library Version", kLibraryVersion, DataType::kString,
                facts_.library_version, now);
  AddNodeMetric(birth, "Node Info/Drive Count", kDriveCount, DataType::kUInt32,
                static_cast<int64_t>(facts_.drives.size()), now);
  AddNodeMetric(birth, "Node Info/Poll Rate", kPollRate, DataType::kDouble, facts_.poll_hz, now);
  AddNodeMetric(birth, "Node Info/Periods Overrun", kPeriodsOverrun, DataType::kUInt64,
                periods_overrun_, now);
  AddNodeMetric(birth, "Node Info/Commands Refused", kCommandsRefused, DataType::kUInt64,
                commands_refused_, now);
  AddNodeMetric(birth, "Node Info/Store Dropped", kStoreDropped, DataType::kUInt64, StoreDropped(),
                now);
  // The birth has just announced these values, so FlushNodeData reports only what changes from
  // here on.
  sent_overrun_ = periods_overrun_;
  sent_refused_ = commands_refused_;
  sent_dropped_ = StoreDropped();
  node_sent_at_ = Clock::now();
  Publish(NodeTopic(config_.group_id, "NBIRTH", config_.edge_node_id), birth, true);
  phase_ = Phase::kBorn;
  // After a rebirth each device needs a new DBIRTH, even if it was born on this connection before.
  // A drive that is not ready now is born later by TakeSnapshots or TakeRefreshed.
  std::fill(born_.begin(), born_.end(), false);
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (Ready(i)) PublishDeviceBirth(i);
  }
  if (replay_due_) {
    replay_due_ = false;
    // Kept so that a connection lost in mid-replay can start again from the same point.
    replay_running_from_ = replay_from_;
    spool_.StartReplay(replay_from_);
  }
}

// The cached parameters are taken first, so that the DBIRTH carries them. Records that the replay
// held back for this drive follow it, as DATA may not come before the birth.
void EdgeNode::PublishDeviceBirth(size_t drive) {
  const uint64_t now = NowMs();
  devices_[drive].SetParameters(actions_.CachedParameters(drive), now);
  Payload birth;
  birth.set_timestamp(now);
  devices_[drive].Birth(birth, now, Clock::now());
  Publish(DeviceTopic(config_.group_id, "DBIRTH", config_.edge_node_id, facts_.drives[drive]),
          birth, true);
  born_[drive] = true;
  for (const SpoolRecord& record : held_[drive]) SendHistorical(drive, record.payload);
  // held_bytes_ is the total over all drives, so each record's size has to be subtracted before
  // the list is cleared.
  for (const SpoolRecord& record : held_[drive]) held_bytes_ -= record.payload.size();
  held_[drive].clear();
}

void EdgeNode::PublishDeviceDeath(size_t drive) {
  Payload death;
  death.set_timestamp(NowMs());
  Publish(DeviceTopic(config_.group_id, "DDEATH", config_.edge_node_id, facts_.drives[drive]),
          death, true);
  born_[drive] = false;
}

// Applies what other threads have queued. With publish false, as called by PublishBirths, nothing
// is sent, but the samples still update the metrics and their DATA are stored.
void EdgeNode::TakeSnapshots(bool publish) {
  std::deque<Snapshot> taken;
  std::vector<ParameterChange> changes;
  {
    std::lock_guard lock(offered_mutex_);
    // Swapping keeps the lock short, so the offering threads never wait for publishing or for the
    // disk.
    taken.swap(offered_);
    changes.swap(offered_parameters_);
  }
  for (const auto& change : changes) {
    if (change.drive < devices_.size()) {
      devices_[change.drive].SetParameter(change.parameter, change.value, change.time);
    }
  }
  for (const Snapshot& snapshot : taken) {
    periods_overrun_ = snapshot.periods_overrun;
    for (size_t i = 0; i < devices_.size() && i < snapshot.drives.size(); ++i) {
      const DriveSample& sample = snapshot.drives[i];
      if (!sample.ok) {
        // Sent only on the change from answering to silent, and only if the host has seen a DBIRTH
        // on this connection.
        if (publish && ok_[i] && online() && born_[i]) PublishDeviceDeath(i);
        ok_[i] = false;
        continue;
      }
      if (!ok_[i]) {
        // First seen, or back: its birth waits for fresh parameter values.
        refreshing_[i] = true;
        refreshing_since_[i] = Clock::now();
        // The callback may run on any thread, so it captures the inbox and not this. It only notes
        // the drive's number; TakeRefreshed changes the node's state later on the node's own
        // thread.
        actions_.RefreshParameters(i, [inbox = refreshed_, i] {
          std::lock_guard lock(inbox->mutex);
          inbox->drives.push_back(i);
        });
      }
      ok_[i] = true;
      devices_[i].Take(sample);
      if (publish && online() && Ready(i) && !born_[i]) PublishDeviceBirth(i);
    }
    // Every sample of a period counts towards DATA, not only the last one taken; before
    // births they are stored, so the replay still has the ones the births merge away.
    // publish_hz counts in the samples' own time: snapshots that queued up while the node
    // was held up (a slow disk's sync) are not merged for reaching it together.
    FlushData(publish, SampleTime(snapshot));
  }
}

// Ends the wait for fresh parameters, either because the refresh reported back or because 3 s have
// passed, and then births the drives that waited for it.
void EdgeNode::TakeRefreshed() {
  std::vector<size_t> done;
  {
    std::lock_guard lock(refreshed_->mutex);
    done.swap(refreshed_->drives);
  }
  for (const size_t i : done) refreshing_[i] = false;
  const auto now = Clock::now();
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (refreshing_[i] && now - refreshing_since_[i] > kRefreshLimit) {
      Log(facts_.drives[i] + ": its parameters were not read in time; born with the last known");
      refreshing_[i] = false;
    }
    if (online() && Ready(i) && !born_[i]) PublishDeviceBirth(i);
  }
}

// Converts the newest reply's wall-clock time to the steady clock that Due counts in. A snapshot
// whose newest reply is 250 ms old gives now - 250 ms.
EdgeNode::Clock::time_point EdgeNode::SampleTime(const Snapshot& snapshot) {
  const auto now = Clock::now();
  uint64_t newest = 0;
  for (const DriveSample& sample : snapshot.drives) newest = std::max(newest, sample.time_ms);
  const uint64_t wall = NowMs();
  // With no reply time, or one that is not in the past, there is no age to subtract.
  if (newest == 0 || newest >= wall) return now;
  // The limit of 60 s keeps a jump of the wall clock from moving the result far back.
  return now - milliseconds(std::min<uint64_t>(wall - newest, 60'000));
}

void EdgeNode::FlushData(bool publish, Clock::time_point now) {
  for (size_t i = 0; i < devices_.size(); ++i) {
    // A silent drive's DATA wait for its next birth. One not yet born on this connection
    // sends its latest values in the birth; what came before is only stored, so that the
    // replay after a reconnect still has every sample and the birth merges none away.
    if (!Ready(i)) continue;
    const bool unborn = online() && !born_[i];
    Payload data;
    // Due marks the values as sent even when nothing is published below. That holds because the
    // record goes to the store, and the replay delivers it.
    if (!devices_[i].Due(data, config_.publish_hz, now)) continue;
    const uint64_t wall = NowMs();
    data.set_timestamp(wall);
    uint64_t newest = 0;
    for (const auto& metric : data.metrics()) newest = std::max(newest, metric.timestamp());
    // Stored before publishing, while the payload has no seq yet; a replay gives it a new one. The
    // record is filed under its newest metric's time, the one replays start from, and not under
    // the time of writing.
    spool_.Append(
        SpoolRecord{newest != 0 ? newest : wall, facts_.drives[i], data.SerializeAsString()});
    if (publish && online() && !unborn) {
      Publish(DeviceTopic(config_.group_id, "DDATA", config_.edge_node_id, facts_.drives[i]), data,
              true);
    }
  }
}

// Sends the node's own counters when they have changed, at most once per interval_. When nothing
// changed, node_sent_at_ stays as it is, so the next change goes out without a further wait.
void EdgeNode::FlushNodeData() {
  if (!online() || Clock::now() - node_sent_at_ < interval_) return;
  const uint64_t now = NowMs();
  Payload data;
  if (periods_overrun_ != sent_overrun_) {
    AddChange(data, kPeriodsOverrun, DataType::kUInt64, periods_overrun_, now);
    sent_overrun_ = periods_overrun_;
  }
  if (commands_refused_ != sent_refused_) {
    AddChange(data, kCommandsRefused, DataType::kUInt64, commands_refused_, now);
    sent_refused_ = commands_refused_;
  }
  if (StoreDropped() != sent_dropped_) {
    sent_dropped_ = StoreDropped();
    AddChange(data, kStoreDropped, DataType::kUInt64, sent_dropped_, now);
  }
  if (data.metrics_size() == 0) return;
  data.set_timestamp(now);
  node_sent_at_ = Clock::now();
  Publish(NodeTopic(config_.group_id, "NDATA", config_.edge_node_id), data, true);
}

void EdgeNode::ReplayStep() {
  if (!online() || !spool_.replaying()) return;
  SpoolRecord record;
  for (size_t n = 0; n < kReplayPerStep && spool_.NextReplay(record); ++n) {
    const auto found = std::find(facts_.drives.begin(), facts_.drives.end(), record.device);
    // The store outlives the configuration, so it may hold records of a drive that is no longer
    // configured. They are skipped.
    if (found == facts_.drives.end()) continue;
    const size_t drive = static_cast<size_t>(found - facts_.drives.begin());
    // A drive silent or still reading its parameters has no DBIRTH on this connection yet,
    // but its stored DATA are still owed to the host.
    if (!born_[drive]) {
      Hold(drive, std::move(record));
      continue;
    }
    SendHistorical(drive, record.payload);
  }
}

void EdgeNode::Hold(size_t drive, SpoolRecord record) {
  held_bytes_ += record.payload.size();
  held_[drive].push_back(std::move(record));
  // Bounded like the store: the oldest of the drive that grows goes first, and is counted.
  const auto most =
      std::min(kMaxHeldBytes, static_cast<uint64_t>(config_.store_max_mb * 1024 * 1024));
  // The limit covers all drives together: 16 MiB, or the store's size if that is smaller. Only
  // this drive's records are dropped, so when the others fill the limit, even the record just
  // added goes.
  while (held_bytes_ > most && !held_[drive].empty()) {
    held_bytes_ -= held_[drive].front().payload.size();
    held_[drive].pop_front();
    ++held_dropped_;
  }
}

// The stored payload is decoded again to mark each metric as historical, so that the host does not
// take it for the current value. A record that cannot be decoded is skipped.
void EdgeNode::SendHistorical(size_t drive, const std::string& stored) {
  Payload data;
  if (!data.ParseFromString(stored)) return;
  for (auto& metric : *data.mutable_metrics()) metric.set_is_historical(true);
  Publish(DeviceTopic(config_.group_id, "DDATA", config_.edge_node_id, facts_.drives[drive]), data,
          true);
}

// Runs inside the session's network step, so it only records what is to be done. Ending the
// session or publishing births from here would act on a session that is still in use; Run does
// both afterwards.
void EdgeNode::HandleMessage(const std::string& topic, std::string_view payload) {
  if (!config_.primary_host_id.empty() && topic == StateTopic(config_.primary_host_id)) {
    const bool was_online = host_.online();
    if (!host_.Take(payload)) {
      Log("ignored a STATE of the primary host that is malformed or older than the last");
      return;
    }
    if (was_online && !host_.online()) host_went_offline_ = true;
    // Also catches an offline STATE that arrives while the host already counts as offline but the
    // node is still born.
    if (!host_.online() && phase_ == Phase::kBorn) host_went_offline_ = true;
    return;
  }
  if (topic == NodeTopic(config_.group_id, "NCMD", config_.edge_node_id)) {
    HandleNodeCommand(payload);
    return;
  }
  if (auto device = CommandDevice(topic, config_.group_id, config_.edge_node_id)) {
    // Carried out after the network step, never inside the client's callback.
    if (device_commands_.size() < 64) {
      // The bytes are copied because the view need not outlive the callback. One byte more than
      // the limit is kept, so an oversized payload can still be told from one that just fits.
      device_commands_.emplace_back(*device,
                                    std::string(payload.substr(0, kMaxInboundPayload + 1)));
    } else {
      Refuse("too many commands at once", *device);
    }
  }
}

void EdgeNode::HandleNodeCommand(std::string_view bytes) {
  Payload payload;
  if (!DecodePayload(bytes, payload)) {
    Refuse("malformed payload", "");
    return;
  }
  for (const auto& metric : payload.metrics()) {
    // Only a Rebirth with the value true counts, and it ends the search. Anything else, including
    // a Rebirth of false, is refused.
    if (metric.name() == "Node Control/Rebirth" && metric.has_boolean_value() &&
        metric.boolean_value()) {
      rebirth_requested_ = true;
      return;
    }
  }
  Refuse("unknown node command", "");
}

void EdgeNode::Refuse(const std::string& cause, const std::string& device) {
  ++commands_refused_;
  // The cause alone is the key, so the same cause from another device is counted but not logged
  // again.
  if (logged_causes_.insert(cause).second) {
    Log("refused a command" + (device.empty() ? std::string() : " to " + device) + ": " + cause +
        " (logged once; counted in Node Info/Commands Refused)");
  }
}

// The checks run from cheapest to last, and the whole payload is parsed before the first request
// is carried out, so a payload with a bad metric changes nothing on the drive.
void EdgeNode::HandleDeviceCommand(const std::string& device, std::string_view bytes) {
  const auto found = std::find(facts_.drives.begin(), facts_.drives.end(), device);
  if (found == facts_.drives.end()) {
    Refuse("unknown device", device);
    return;
  }
  const size_t drive = static_cast<size_t>(found - facts_.drives.begin());
  if (!config_.commands) {
    Refuse("commands are off", device);
    return;
  }
  std::vector<CommandRequest> requests;
  const std::string cause =
      ParseDeviceCommand(bytes, devices_[drive], facts_.description, requests);
  if (!cause.empty()) {
    Refuse(cause, device);
    return;
  }
  // A stop goes through even while a dashboard client holds the lease. A payload that mixes stop
  // with anything else does not, and is refused as a whole.
  const bool stop_only = std::all_of(requests.begin(), requests.end(), [](const auto& r) {
    return r.metric->kind == MetricKind::kCommand && r.metric->command == "stop";
  });
  if (!stop_only && actions_.LeaseHeld()) {
    Refuse("a dashboard client holds the control lease", device);
    return;
  }
  for (const auto& request : requests) {
    const DeviceMetric& metric = *request.metric;
    if (metric.kind == MetricKind::kCommand) {
      // Command metrics are born as false, and writing false to one does nothing.
      if (!std::get<bool>(request.value)) continue;
      const ActionResult result = actions_.Command(drive, metric.command);
      // A failure is only logged, and the requests that follow are still carried out.
      if (!result.ok) {
        Log(device + ": " + metric.name + " failed: " + std::to_string(result.code) + " " +
            result.text);
      }
      continue;
    }
    const ParameterInfo& parameter = facts_.description.parameters[metric.index];
    const ActionResult result = actions_.WriteParameter(drive, parameter, request.value);
    if (!result.ok) {
      Log(device + ": writing " + metric.name + " failed: " + std::to_string(result.code) + " " +
          result.text);
    }
    // The answer is the value read back, also after a failed write.
    if (!std::holds_alternative<std::monostate>(result.value)) {
      // Marks the metric pending even if its value did not change, so the FlushData that follows
      // can send the answer. Without a value read back, no answer is sent.
      devices_[drive].TakeParameter(metric.index, result.value, NowMs());
    }
  }
}

}  // namespace nolvikd::mqtt
