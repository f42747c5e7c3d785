// The library's one way to stop every exception at its edges.
//
// pthread_exit and thread cancellation end a thread by unwinding its stack with an exception
// of their own, and glibc aborts the process when a handler swallows it: an interpreter ends
// its threads that way at exit, also one that runs a callback. So every catch-all in the
// library is a CatchAll (or exchange/command.cpp's copy of it, which keeps a command in
// that one file), which lets that unwind pass and stops everything else.
#pragma once

#include <cxxabi.h>

namespace nolvik {

// body(), or on_exception() when body throws; both return the same type. The forced unwind
// carries no C++ object, so its handler binds a null reference, by design: no null check.
template <typename Body, typename OnException>
__attribute__((no_sanitize("null"))) auto CatchAll(Body&& body, OnException&& on_exception)
    -> decltype(body()) {
  try {
    return body();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return on_exception();
  }
}

}  // namespace nolvik
