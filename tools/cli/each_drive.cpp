#include "each_drive.h"

#include "nolvik.h"

namespace nvcli {
namespace {

std::string TakeText(char* block) {
  std::string text = block ? block : "";
  DeleteString(block);
  return text;
}

}  // namespace

void ExecuteEach(Session& session, std::vector<Exchange>& exchanges) {
  if (exchanges.empty()) return;
  // One batch: the drives answer at the same time, and a silent drive costs its own
  // time-out while the others' replies are taken.
  std::vector<NolvikExchange> batch(exchanges.size());
  for (size_t k = 0; k < exchanges.size(); ++k) {
    const Exchange& e = exchanges[k];
    batch[k] = {
        e.node, e.command.c_str(), e.prefix.empty() ? nullptr : e.prefix.c_str(), 0, 0, nullptr,
        nullptr};
  }
  NolvikExecuteMany(batch.data(), static_cast<int32_t>(batch.size()));
  Stats& stats = session.stats();
  for (size_t k = 0; k < exchanges.size(); ++k) {
    Exchange& e = exchanges[k];
    NolvikExchange& done = batch[k];
    std::string reply = TakeText(done.reply);
    std::string description = TakeText(done.description);
    e.ok = done.result == 1;
    ++stats.sent;
    // A busy reply and an incorrect one are replies too.
    if (e.ok || done.code == NOLVIK_E_INCORRECT_RESPONSE || done.code == NOLVIK_E_BUSY)
      ++stats.received;
    e.reply = reply;
    e.error = {};
    if (!e.ok) {
      ++stats.errors;
      e.error = {done.code, e.command, description, reply};
    }
  }
}

}  // namespace nvcli
