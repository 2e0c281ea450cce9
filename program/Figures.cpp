#include "program/Figures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/AccuracyFiles.h"
#include "analysis/AnalysisFiles.h"

extern char** environ;

namespace twocountry {

namespace {

// Set by the build: the Python with matplotlib and the tool in the source tree.
constexpr const char* kPython = TWOCOUNTRY_PLOT_PYTHON;
constexpr const char* kTool = TWOCOUNTRY_PLOT_ANALYSIS_TOOL;

// The tool takes an argument that begins with '-' for an option.
std::string AsArgument(const std::string& directory) {
  return directory.empty() || directory[0] != '-' ? directory : "./" + directory;
}

// Starts the tool; its process id, or 0 with errno's reason in `reason`.
pid_t StartTool(const std::string& directory, std::string& reason) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The tool starts with no signal blocked, whatever this thread blocks.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::string python = kPython, tool = kTool, argument = AsArgument(directory);
  std::vector<char*> argv = {python.data(), tool.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int error = posix_spawn(&child, kPython, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    reason = std::strerror(error);
    return 0;
  }
  return child;
}

// Waits for the tool; "" when it drew the figures, otherwise why not.
std::string ToolFailure(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::string("waiting for ") + kTool + " failed: " + std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status)) {
    return std::string(kTool) + " ended with exit status " + std::to_string(WEXITSTATUS(status)) +
           " (its message is above)";
  }
  return std::string(kTool) + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
         strsignal(WTERMSIG(status)) + ")";
}

bool IsResponseFile(const std::string& file, const std::string& prefix) {
  const std::string suffix = ".csv";
  return file.size() > prefix.size() + suffix.size() && file.compare(0, prefix.size(), prefix) == 0 &&
         file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool AnyHasFigure(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (file == kSimulationFile || file == kAccuracyPathFile || IsResponseFile(file, "irf_") ||
        IsResponseFile(file, "compare_irf_")) {
      return true;
    }
  }
  return false;
}

std::string DrawAnalysisFigures(const std::string& directory) {
  std::fflush(stdout);  // our lines before the tool's
  std::string reason;
  const pid_t child = StartTool(directory, reason);
  const std::string failure = child == 0 ? std::string("cannot start ") + kPython + ": " + reason : ToolFailure(child);
  if (failure.empty()) return "";
  return "Error: the figures were not drawn: " + failure + "; the files of the analysis are in place in " +
         directory + " (" + kPython + " " + kTool + " " + AsArgument(directory) + " draws them)";
}

}  // namespace twocountry
