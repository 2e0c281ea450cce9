// The record of a run, run.json beside the result files, and the changes of
// every step of the time iteration, convergence.csv.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "program/Options.h"

namespace twocountry {

// CPU and wall seconds of one stage of the main sequence, kept for the record.
void RecordStage(const char* name, double cpuSeconds, double wallSeconds);

// Where the initial guess came from: a guess file, or an earlier run's
// coefficient file (warm start), with the SHA-256 of its bytes.
struct GuessSource {
  std::string kind;  // "file" or "warm start"
  std::string path;
  std::string sha256;
};

// The SHA-256 of bytes added piece by piece, in hexadecimal.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(const unsigned char* bytes, std::size_t size);
  // The hash of all the bytes added; no more may follow.
  std::string Hex();

 private:
  void* context_;
};

// The SHA-256 of a file's bytes in hexadecimal; a file that cannot be read
// ends the run with a message naming it (status kExitFileError).
std::string FileSha256(const std::string& path);

// "step,consumption,capital,labour,extrapolated": one line per step of the
// last time iteration, written whole on the result channel.
void WriteConvergenceFile();

// solution.json: the solved policies as sums of Chebyshev products over the
// mapped states, with the parameters of the record (written whole on the
// result channel).
void WriteSolutionFile(const RunOptions& options);

// How the run ended: complete, or ended by the operator at a pause in a stage
// (in the time iteration at a step), with the result files completed by then.
struct RunEnd {
  bool complete;
  std::string stage;
  int step;
  std::vector<std::string> filesCompleted;
};

// run.json: the program and its version, the options, every parameter (which
// the parameter file gave, which kept their built-in values, and those
// derived), the grid box, the guess, the iteration, the stages' times, the
// console records by kind and the pauses, the accuracy summaries of a
// complete run, and how the run ended.
void WriteRunRecord(const RunOptions& options, const GuessSource& guess, const RunEnd& end);

}  // namespace twocountry
