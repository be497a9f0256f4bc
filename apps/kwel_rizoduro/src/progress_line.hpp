// The line on a terminal that shows how a wait for the supervisor goes: the service, the state
// it last reported and the time waited out of the limit, redrawn in place on every status the
// wait sees and erased before anything else is written.
#pragma once

#include <ostream>

#include "kwel/proc_sdk/factory.hpp"

namespace kwel::cli {

class ProgressLine {
 public:
  // Draws on `err` only when it is a terminal: into a pipe or a file nothing is written.
  explicit ProgressLine(std::ostream& err);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { erase(); }

  // The facade's progress: each status redraws the line, which is erased before each of the
  // closing lines that `closing` writes. The line must outlive the steps it is given to.
  proc_sdk::Progress around(proc_sdk::Progress closing);

  void show(const proc_sdk::WaitProgress& progress);
  void erase();

 private:
  std::ostream* terminal_;  // null when the stream is no terminal
  bool shown_ = false;
};

}  // namespace kwel::cli
