#include "python/LibraryAccess.h"

#include <optional>

#include "approximation/Grid.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

std::mutex library;
unsigned long loads = 0;
unsigned long current = 0;  // serial of the solution that is the model's state; 0 none
std::optional<std::string> diagnostic;  // the first of the call

void NoteDiagnostic() {
  if (!diagnostic) diagnostic = std::string(LastRecord());
}

}  // namespace

std::shared_ptr<const Solution> LoadSolution(const std::string& dir) {
  const std::lock_guard<std::mutex> lock(library);
  auto solution = std::make_shared<Solution>();
  solution->dir = dir;
  std::string message;
  // A refused run leaves the model's state undefined: no solution is current.
  current = 0;
  if (!LoadRun(dir, solution->run, message)) throw std::runtime_error(message);
  const Vec<const StateInterval> box = ModelBox();
  for (int d = 1; d <= States(); ++d) solution->box.push_back(box(d));
  solution->serial = ++loads;
  current = solution->serial;
  return solution;
}

LibraryCall::LibraryCall(const Solution& solution) : lock_(library) {
  if (current != solution.serial) {
    MakeRunCurrent(solution.run.state);
    current = solution.serial;
  }
  diagnostic.reset();
  SetPauseHandler(NoteDiagnostic);
}

LibraryCall::~LibraryCall() { SetPauseHandler(nullptr); }

void SetLibraryThreads(int n) {
  const std::lock_guard<std::mutex> lock(library);
  SetThreadCount(n);
}

void StopAtDiagnostic() {
  if (diagnostic) throw DiagnosticError("Stopped at a diagnostic of the library: " + *diagnostic);
}

}  // namespace twocountry
