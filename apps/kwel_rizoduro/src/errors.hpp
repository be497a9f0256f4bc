// The program's error: what kind of failure ended the run, and the message that reports it.
// Errors of the transport and of the supervisor facade keep their own words as the message.
#pragma once

#include <string>

#include "kwel/openrpc/error.hpp"
#include "kwel/proc_sdk/factory.hpp"

namespace kwel::cli {

enum class ErrorKind {
  unreachable,   // nothing answered where a daemon should
  untrusted,     // whoever answers might not be the daemon, so it was not asked
  call_failed,   // a daemon refused a call, or answered what cannot be read
  timed_out,     // a call or a wait ran past its limit
  failed_state,  // the service reported that it failed
  io,            // standard input or output failed, or gave what cannot be used
  os,            // the operating system could not tell us what we asked
};

struct Error {
  ErrorKind kind;
  std::string message;

  static Error from(const openrpc::OpenRpcError& error);
  static Error from(proc_sdk::FactoryError error);
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace kwel::cli
