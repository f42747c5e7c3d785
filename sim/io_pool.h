// The io_context shared by every simulated drive of the process: a couple of threads serve
// any number of drives, and sleep in the reactor while no drive has work.
#pragma once

#include <asio.hpp>

namespace nolvik::sim {

// Started on first use; stopped and joined at process exit.
asio::io_context& SharedIoContext();

}  // namespace nolvik::sim
