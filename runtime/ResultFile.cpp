// The result channel.  A file is written under a temporary name that this run
// creates exclusively (a random suffix, never through a link) in the
// directory of the file, and renamed to the file once complete and synced: a
// run that dies half-way leaves any older file of that name intact, and runs
// that write the same file side by side each rename a whole file of their
// own.  Completed, it stays open until the channel is closed or the next file
// opened, and takes no more lines.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/Console.h"

namespace twocountry {

namespace {

std::FILE* file = nullptr;
std::string finalName;      // the name the run writes, as the messages give it
std::vector<std::string> completed;  // names of the files completed, in order
std::string targetPath;     // where the file goes: the name, or the file its links lead to
std::string temporaryPath;  // empty once the file has its own name
struct stat temporary {};   // the temporary file this run created

// Removes the temporary file if the name still holds the file this run
// created, and nothing else.
void RemoveTemporary() {
  struct stat now {};
  if (!temporaryPath.empty() && lstat(temporaryPath.c_str(), &now) == 0 && now.st_dev == temporary.st_dev &&
      now.st_ino == temporary.st_ino) {
    unlink(temporaryPath.c_str());
  }
  temporaryPath.clear();
}

// Drops the file and ends the run.
[[noreturn]] void FailWith(const char* message) {
  DropResultFile();
  Fatal(message, kExitFileError);
}

// The file itself failed: the message names it (and the file its link leads to).
[[noreturn]] void Fail(const char* what, const char* reason) {
  char message[2048];
  if (targetPath != finalName) {
    std::snprintf(message, sizeof message, "Error: cannot %s result file \"%s\" (a link to \"%s\"): %s", what,
                  finalName.c_str(), targetPath.c_str(), reason);
  } else {
    std::snprintf(message, sizeof message, "Error: cannot %s result file \"%s\": %s", what, finalName.c_str(),
                  reason);
  }
  FailWith(message);
}

[[noreturn]] void Fail(const char* what, int error) { Fail(what, std::strerror(error)); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a result name stands for: the name itself, or, for a symbolic
// link, the file the chain of links leads to (which need not exist yet).
bool FollowLinks(const std::string& name, std::string& path, int& error) {
  path = name;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    char link[PATH_MAX];
    const ssize_t size = readlink(path.c_str(), link, sizeof link - 1);
    if (size < 0) {
      error = errno;
      return false;
    }
    link[size] = '\0';
    path = link[0] == '/' ? std::string(link) : DirectoryOf(path) + "/" + link;
  }
  error = ELOOP;
  return false;
}

// A file of the name that is already there must be one this process may
// write; its status is what the new file keeps.  False when there is none.
bool CheckExisting(struct stat& existing) {
  if (stat(targetPath.c_str(), &existing) != 0) {
    if (errno == ENOENT) return false;
    Fail("open", errno);
  }
  if (S_ISDIR(existing.st_mode)) Fail("open", EISDIR);
  if (!S_ISREG(existing.st_mode)) Fail("open", "it is not a regular file");
  // Opened to learn whether it may be written, and closed untouched.
  const int probe = open(targetPath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) Fail("open", errno);
  close(probe);
  return true;
}

// Creates the temporary file beside the target under a name no one holds.
int CreateTemporary() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) Fail("open", errno);
    std::string suffix(".");
    for (unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
    temporaryPath = targetPath + suffix + ".partial";
    const int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    const int error = errno;
    temporaryPath.clear();
    if (error == EEXIST) continue;
    // The directory refuses a new file: the message names it, in full.
    std::string directory = DirectoryOf(targetPath);
    char resolved[PATH_MAX];
    if (realpath(directory.c_str(), resolved) != nullptr) directory = resolved;
    char message[2048];
    std::snprintf(message, sizeof message,
                  "Error: cannot create result file \"%s\": no new file can be made in the directory \"%s\": %s",
                  finalName.c_str(), directory.c_str(), std::strerror(error));
    FailWith(message);
  }
  Fail("open", EEXIST);
}

// The new file takes the owner of the old where this process may give it
// (root), else its group where it may, and then its mode, which a change of
// owner would have cut.
bool KeepProperties(int fd, const struct stat& existing) {
  if (fchown(fd, existing.st_uid, existing.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
    // Neither may be set: the file has the owner and group of this process.
  }
  return fchmod(fd, existing.st_mode & 07777) == 0;
}

// The directory entry made by the rename is made durable too.
void SyncDirectory() {
  const int directory = open(DirectoryOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  fsync(directory);
  close(directory);
}

}  // namespace

void OpenResultFile(std::string_view name) {
  CloseResultFile();
  finalName.assign(name);
  int error = 0;
  if (!FollowLinks(finalName, targetPath, error)) Fail("open", error);
  struct stat existing {};
  const bool replaces = CheckExisting(existing);
  const int fd = CreateTemporary();
  if (fstat(fd, &temporary) != 0 || (replaces && !KeepProperties(fd, existing)) ||
      (file = fdopen(fd, "w")) == nullptr) {
    error = errno;
    close(fd);
    Fail("open", error);
  }
}

void WriteResultLine(std::string_view line) {
  if (file == nullptr || temporaryPath.empty()) {
    Fatal("Error: a result line was written with no result file open to take it", kExitFileError);
  }
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file) != line.size() ||
      std::fputc('\n', file) == EOF) {
    Fail("write", errno != 0 ? errno : EIO);
  }
}

void CompleteResultFile() {
  if (file == nullptr || temporaryPath.empty()) return;
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) Fail("write", errno != 0 ? errno : EIO);
  if (fsync(fileno(file)) != 0) Fail("complete", errno);
  if (std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) Fail("complete", errno);
  temporaryPath.clear();
  SyncDirectory();
  completed.push_back(finalName);
}

void CloseResultFile() {
  if (file == nullptr) return;
  CompleteResultFile();
  std::FILE* closing = file;
  file = nullptr;
  if (std::fclose(closing) != 0) Fail("complete", errno);
}

const std::vector<std::string>& CompletedResultFiles() { return completed; }

void DropResultFile() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  RemoveTemporary();
}

}  // namespace twocountry
