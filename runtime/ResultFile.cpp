// The result channel.  A file is written as <name>.partial and renamed to
// <name> only once it is complete and synced, so a run that dies half-way
// leaves any older file of that name intact.  Completed, it stays open until
// the channel is closed or the next file opened, and takes no more lines.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/Console.h"

namespace twocountry {

namespace {

std::FILE* file = nullptr;
std::string finalName;
std::string partialName;  // empty once the file has its own name

// Drops the file and ends the run.  The channel is emptied before Fatal, so
// the end of the run does not try to complete this file a second time.
[[noreturn]] void Fail(const char* what, int error) {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  if (!partialName.empty()) std::remove(partialName.c_str());
  char message[1024];
  std::snprintf(message, sizeof message, "Error: cannot %s result file \"%s\": %s", what,
                finalName.c_str(), std::strerror(error));
  Fatal(message, kExitFileError);
}

}  // namespace

void OpenResultFile(std::string_view name) {
  CloseResultFile();
  finalName.assign(name);
  partialName = finalName + ".partial";
  file = std::fopen(partialName.c_str(), "w");
  if (file == nullptr) Fail("open", errno);
}

void WriteResultLine(std::string_view line) {
  if (file == nullptr || partialName.empty()) {
    Fatal("Error: a result line was written with no result file open to take it", kExitFileError);
  }
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file) != line.size() ||
      std::fputc('\n', file) == EOF) {
    Fail("write", errno != 0 ? errno : EIO);
  }
}

void CompleteResultFile() {
  if (file == nullptr || partialName.empty()) return;
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) Fail("write", errno != 0 ? errno : EIO);
  // A special file that cannot be synced (EINVAL) has still taken the data.
  if (fsync(fileno(file)) != 0 && errno != EINVAL) Fail("complete", errno);
  if (std::rename(partialName.c_str(), finalName.c_str()) != 0) Fail("complete", errno);
  partialName.clear();
}

void CloseResultFile() {
  if (file == nullptr) return;
  CompleteResultFile();
  std::FILE* closing = file;
  file = nullptr;
  if (std::fclose(closing) != 0) Fail("complete", errno);
}

}  // namespace twocountry
