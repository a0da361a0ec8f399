#pragma once
// Progress of long work (opening or saving a large file): the job reports
// how far it has come, and the answer tells it whether to go on.

#include <exception>
#include <functional>

namespace telvo {

/// Called with the fraction done (0 to 1); answering false asks the job to stop.
using Progress = std::function<bool(double fraction)>;

/// Thrown inside a job whose progress answered false; caught where the job
/// starts and turned into an error with the code "cancelled".
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "cancelled"; }
};

/// Reports to `progress` (when set); throws Cancelled when it answers false.
inline void report(const Progress& progress, double fraction) {
  if (progress && !progress(fraction)) throw Cancelled();
}

}  // namespace telvo
