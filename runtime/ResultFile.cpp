// The result channel.  The files of a run are one set.  Each is written under
// a temporary name that this run creates exclusively (a random suffix, never
// through a link) in the directory of the file, and completed there: all its
// lines written, flushed and synced.  Only at the end of the run do the files
// of the set take their names, one rename after the other, once every name
// has been checked again: a run that fails or stops on the way replaces none
// of them, and runs that write the same files side by side each rename whole
// files of their own.  A link at a result name is followed only as the
// kernel's protected-symlinks rule would, and never to a file that does not
// exist yet.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/Console.h"
#include "runtime/ConsoleDetail.h"

namespace twocountry {

namespace {

// A file this run created under a temporary name, in fixed storage.
struct Temporary {
  char path[PATH_MAX];
  dev_t device;
  ino_t inode;
  volatile std::sig_atomic_t live;
};
constexpr int kTemporaries = 16;  // a run's set is five files, an analysis's at most nine, and a probe
Temporary temporaries[kTemporaries];

// A file of the set: the name the run writes, as the messages give it, where
// the file goes (the name, or the file its links lead to), and its temporary.
struct Member {
  std::string name;
  std::string target;
  Temporary* temporary = nullptr;
};

std::FILE* file = nullptr;  // the file being written
Member writing;
std::vector<Member> set;             // the files completed, waiting for their names
std::vector<std::string> completed;  // names of the files completed, in order

// Whether the temporary name still holds the file this run created there.
// Safe in a signal handler, as is Unlink.
bool StillOurs(const Temporary& temporary) {
  struct stat now {};
  return temporary.live && lstat(temporary.path, &now) == 0 && now.st_dev == temporary.device &&
         now.st_ino == temporary.inode;
}

// Removes the temporary file if it is still the file this run created, and
// nothing else.
void Unlink(const Temporary& temporary) {
  if (StillOurs(temporary)) unlink(temporary.path);
}

void Remove(Temporary& temporary) {
  const console_detail::EndingSignalsHeld held;
  Unlink(temporary);
  temporary.live = 0;
}

// Drops the set and ends the run.
[[noreturn]] void FailWith(const std::string& message) {
  DropResultFiles();
  Fatal(message, kExitFileError);
}

// The file itself failed: the message names it (and the file its link leads to).
[[noreturn]] void Fail(const Member& member, const char* what, const std::string& reason) {
  std::string message = "Error: cannot " + std::string(what) + " result file \"" + member.name + "\"";
  if (member.target != member.name) message += " (a link to \"" + member.target + "\")";
  FailWith(message + ": " + reason);
}

[[noreturn]] void Fail(const Member& member, const char* what, int error) {
  Fail(member, what, std::strerror(error));
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whose link may be followed: the kernel's rule for links in sticky
// world-writable directories (protected_symlinks), here applied wherever the
// link stands, to every link on the way.  A link another user planted beside
// the results could otherwise send a result file of a run by root anywhere.
void CheckLinkOwner(const Member& member, const std::string& link, uid_t owner) {
  struct stat directory {};
  if (owner == geteuid() || (stat(DirectoryOf(link).c_str(), &directory) == 0 && directory.st_uid == owner)) return;
  const passwd* user = getpwuid(owner);
  Fail(member, "open",
       "the symbolic link \"" + link + "\" belongs to " +
           (user != nullptr ? "user " + std::string(user->pw_name) + " " : "") + "(uid " + std::to_string(owner) +
           "), neither the user running this program nor the owner of its directory, so it is not followed");
}

// The path a result name stands for: the name itself, or, for a symbolic
// link, the file the chain of links leads to.  That file must exist: no
// result file is ever created through a link.
Member Resolve(std::string_view name) {
  Member member;
  member.name.assign(name);
  member.target = member.name;
  for (int hop = 0;; ++hop) {
    struct stat status {};
    if (lstat(member.target.c_str(), &status) != 0) {
      // No link: what is wrong with the name the checks that follow say.
      if (hop == 0) return member;
      if (errno != ENOENT) Fail(member, "open", errno);
      Fail(member, "open",
           "the link leads to no file, and a result file is never created through a link (remove the link, or "
           "make the file it leads to)");
    }
    if (!S_ISLNK(status.st_mode)) return member;
    if (hop == 40) Fail(member, "open", ELOOP);
    CheckLinkOwner(member, member.target, status.st_uid);
    char link[PATH_MAX];
    const ssize_t size = readlink(member.target.c_str(), link, sizeof link - 1);
    if (size < 0) Fail(member, "open", errno);
    link[size] = '\0';
    member.target = link[0] == '/' ? std::string(link) : DirectoryOf(member.target) + "/" + link;
  }
}

// A file of the name that is already there must be one this process may
// write; its status is what the new file keeps.  False when there is none.
bool CheckExisting(const Member& member, struct stat& existing) {
  if (stat(member.target.c_str(), &existing) != 0) {
    if (errno == ENOENT) return false;
    Fail(member, "open", errno);
  }
  if (S_ISDIR(existing.st_mode)) Fail(member, "open", EISDIR);
  if (!S_ISREG(existing.st_mode)) Fail(member, "open", "it is not a regular file");
  // Opened to learn whether it may be written, and closed untouched.
  const int probe = open(member.target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) Fail(member, "open", errno);
  close(probe);
  return true;
}

Temporary& FreeTemporary() {
  for (Temporary& temporary : temporaries) {
    if (!temporary.live) return temporary;
  }
  Fatal("Error: more result files at once than the result channel holds", kExitFileError);
}

// Creates the member's temporary file beside its target under a name no one holds.
int CreateTemporary(Member& member) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Created and recorded as one step, for a signal never to come between.
  const console_detail::EndingSignalsHeld held;
  Temporary& temporary = FreeTemporary();
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) Fail(member, "open", errno);
    std::string suffix(".");
    for (unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
    const std::string path = member.target + suffix + ".partial";
    if (path.size() >= sizeof temporary.path) Fail(member, "open", ENAMETOOLONG);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      struct stat created {};
      if (fstat(fd, &created) != 0) {
        const int error = errno;
        close(fd);
        unlink(path.c_str());
        Fail(member, "open", error);
      }
      std::memcpy(temporary.path, path.c_str(), path.size() + 1);
      temporary.device = created.st_dev;
      temporary.inode = created.st_ino;
      temporary.live = 1;
      member.temporary = &temporary;
      return fd;
    }
    const int error = errno;
    if (error == EEXIST) continue;
    // The directory refuses a new file: the message names it, in full.
    std::string directory = DirectoryOf(member.target);
    char resolved[PATH_MAX];
    if (realpath(directory.c_str(), resolved) != nullptr) directory = resolved;
    FailWith("Error: cannot create result file \"" + member.name + "\": no new file can be made in the directory \"" +
             directory + "\": " + std::strerror(error));
  }
  Fail(member, "open", EEXIST);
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

// The directory entry made by a rename is made durable too.
void SyncDirectory(const std::string& target) {
  const int directory = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  fsync(directory);
  close(directory);
}

}  // namespace

void CheckResultFile(std::string_view name) {
  Member member = Resolve(name);
  struct stat existing {};
  CheckExisting(member, existing);
  close(CreateTemporary(member));
  Remove(*member.temporary);
}

void OpenResultFile(std::string_view name) {
  CompleteResultFile();
  writing = Resolve(name);
  struct stat existing {};
  const bool replaces = CheckExisting(writing, existing);
  const int fd = CreateTemporary(writing);
  if ((replaces && !KeepProperties(fd, existing)) || (file = fdopen(fd, "w")) == nullptr) {
    const int error = errno;
    close(fd);
    Fail(writing, "open", error);
  }
}

void WriteResultLine(std::string_view line) {
  if (file == nullptr) {
    Fatal("Error: a result line was written with no result file open to take it", kExitFileError);
  }
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fputc('\n', file) == EOF) {
    Fail(writing, "write", errno != 0 ? errno : EIO);
  }
}

void CompleteResultFile() {
  if (file == nullptr) return;
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) Fail(writing, "write", errno != 0 ? errno : EIO);
  if (fsync(fileno(file)) != 0) Fail(writing, "complete", errno);
  std::FILE* closing = file;
  file = nullptr;
  if (std::fclose(closing) != 0) Fail(writing, "complete", errno);
  set.push_back(writing);
  completed.push_back(writing.name);
}

void CommitResultFiles() {
  CompleteResultFile();
  // A signal comes before the renames or after them all.
  const console_detail::EndingSignalsHeld held;
  // Every name is checked again before the first rename: a failure here
  // replaces nothing.
  for (const Member& member : set) {
    const Member now = Resolve(member.name);
    if (now.target != member.target) Fail(member, "complete", "the name was changed during the run");
    struct stat existing {};
    CheckExisting(member, existing);
    if (!StillOurs(*member.temporary)) {
      Fail(member, "complete", "its temporary file \"" + std::string(member.temporary->path) +
                                   "\" was removed or replaced during the run");
    }
  }
  std::string named;  // the files that have taken their names, for a message
  for (const Member& member : set) {
    if (std::rename(member.temporary->path, member.target.c_str()) != 0) {
      const std::string reason = std::strerror(errno);
      Fail(member, "complete", reason + (named.empty() ? "" : "; the files before it took their names: " + named));
    }
    member.temporary->live = 0;
    named += (named.empty() ? "" : ", ") + member.name;
  }
  for (const Member& member : set) SyncDirectory(member.target);
  set.clear();
}

const std::vector<std::string>& CompletedResultFiles() { return completed; }

void console_detail::RemoveTemporaries() {
  for (const Temporary& temporary : temporaries) Unlink(temporary);
}

void DropResultFiles() {
  const console_detail::EndingSignalsHeld held;
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  for (Temporary& temporary : temporaries) Remove(temporary);
  set.clear();
}

}  // namespace twocountry
