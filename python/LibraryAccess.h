// The library from Python.  The model's calibration, grid and fitted
// policies are the library's global state, and so is what a diagnostic
// leaves behind: one loaded run at a time is current, and one call at a time
// uses the library.  Each loaded run keeps the model state it was read into
// (program/LoadedRun RunModelState) and is made current again from it, not
// from its files, when another run was current in between: that costs a
// ParamUpdate and the grid's tables, and its numbers stay its own even when
// the files of its directory have changed since.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "approximation/Chebyshev.h"
#include "program/LoadedRun.h"

namespace twocountry {

// A diagnostic of the library met during a call: the call stops with it.
class DiagnosticError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A run read back from its directory.
struct Solution {
  std::string dir;
  LoadedRun run;
  std::vector<StateInterval> box;  // of each state dimension k1, k2, z1, z2
  unsigned long serial = 0;        // tells loaded runs apart while they live
};

// Reads the run in `dir` (LoadRun); a directory it refuses throws
// std::runtime_error with LoadRun's message.
std::shared_ptr<const Solution> LoadSolution(const std::string& dir);

// While it lives, the calling thread alone uses the library, with
// `solution` the model's state, and a diagnostic (the record and pause of
// the library) is noted instead of waiting for an operator.  It is noted
// only: a diagnostic may come from inside a solver, through which nothing
// may unwind, so the call stops at its next StopAtDiagnostic.
class LibraryCall {
 public:
  explicit LibraryCall(const Solution& solution);
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

// The threads of the library's task lists, set between calls.
void SetLibraryThreads(int n);

// Throws DiagnosticError naming the first diagnostic of the current call, if
// one was met.
void StopAtDiagnostic();

}  // namespace twocountry
