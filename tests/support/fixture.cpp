/*
 * Brings simulated drives up behind the library's axis list and takes them down again. The main
 * Drives constructor starts and adds the drives one by one, seeds the port list if asked, then
 * opens them together; the destructor closes and clears the library's side before it stops the
 * drives. Other helpers copy error records, text blocks and command records out of the library
 * into plain values.
 */
#include "support/fixture.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>

#include "sim/host_config.h"
#include "support/run.h"
#include "support/test_env.h"

namespace nvtest {

void SeedPorts(const std::vector<std::string>& addresses, uint16_t first_port) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A failed assertion returns from this function only: the caller runs on with the failure
  // recorded.
  ASSERT_NE(xdg, nullptr);
  ASSERT_TRUE(
      nolvik::sim::WriteHostConfig(xdg, TestDir() + "/Nolvik Lib.ini", addresses,
                                   nolvik::sim::ConsecutivePorts(first_port, addresses.size())));
}

Error LastError() {
  NolvikErrorInfo info{};
  GetLastErrorInfo(&info);
  // Copied before the DeleteString calls below release the blocks; a null pointer becomes an empty
  // string.
  Error e{info.code, info.command ? info.command : "", info.description ? info.description : ""};
  DeleteString(info.command);
  DeleteString(info.description);
  return e;
}

void MarkLastError() {
  // Node 0 is never valid: the record becomes 113 with an empty command text.
  IsOpenByNodeID(0);
}

void SettingsGuard::RestoreDefaultSettings() {
  SetExecuteTimeOut(30);
  SetExecuteRetryTimes(1);
  SetTriggerSendEvent(0);
  SetTriggerReceiveEvent(0);
  SetTCPAutoReconnect(1);
  NolvikSetParallelDrives(0);
}

std::vector<std::string> NumberedAddresses(const std::string& prefix, int count) {
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) addresses.push_back(prefix + std::to_string(2 + i));
  return addresses;
}

Drives::Drives(const std::string& prefix, int count, Mode mode, uint16_t first_udp_port)
    : Drives(NumberedAddresses(prefix, count), mode, DrivesSetup().Seed(first_udp_port)) {}

Drives::Drives(std::vector<std::string> addresses, Mode mode, DrivesSetup setup)
    : addresses_(std::move(addresses)) {
  ClearAllAxes();
  for (const std::string& address : addresses_) {
    auto d = std::make_unique<nolvik::sim::Drive>(address);
    // Nodes count from 1, as in operator[]: with drives_ still empty, the first drive's hook gets
    // 0 + 1 = 1.
    if (setup.before_start) setup.before_start(static_cast<int>(drives_.size()) + 1, *d);
    std::string error;
    EXPECT_TRUE(d->Start(&error)) << address << ": " << error;
    drives_.push_back(std::move(d));
    if (setup.add) {
      EXPECT_EQ(AddAxis(address.c_str()), 1);
    }
  }
  if (setup.first_udp_port != 0) SeedPorts(addresses_, setup.first_udp_port);
  // Seeding has already happened by now, even for drives that are not added; open_result_ stays 0
  // on this path.
  if (!setup.add || !setup.open) return;
  open_result_ = Open(mode == Mode::kTcp ? 1 : 0);
  EXPECT_EQ(open_result_, 1) << LastError().description;
  // The library may see its connection up before the drive has accepted it; a test that
  // drops connections needs the drive to know them.
  if (mode == Mode::kTcp) {
    for (auto& d : drives_) Eventually([&] { return d->tcp_connections() != 0; });
  }
  // Requests recorded during opening are dropped, so that a test sees only what came after it.
  for (auto& d : drives_) d->clear_requests();
}

Drives::~Drives() {
  Close();
  ClearAllAxes();
  for (auto& d : drives_) d->Stop();
}

std::string TakeText(char* block) {
  std::string text = block ? block : "";
  DeleteString(block);
  return text;
}

std::string LastSent(uint16_t node) {
  NolvikCommandRecord r{};
  GetLastCommandSent(node, &r);
  // The explicit length keeps zero bytes inside the frame, where a C string would end.
  return std::string(reinterpret_cast<const char*>(r.data), static_cast<size_t>(r.length));
}

std::string LastReceived(uint16_t node) {
  NolvikCommandRecord r{};
  GetLastCommandReceived(node, &r);
  return std::string(reinterpret_cast<const char*>(r.data), static_cast<size_t>(r.length));
}

}  // namespace nvtest
