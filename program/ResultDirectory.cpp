/*
 * Takes the path's prefixes from left to right, asks stat about each and makes the absent ones;
 * the first that cannot serve ends the run. An empty path passes through untouched.
 */
#include "program/ResultDirectory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/Console.h"

namespace twocountry {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void FailOnDirectory(const std::string& dir, const std::string& reason) {
  Fatal("Error: cannot create the directory \"" + dir + "\": " + reason, kExitFileError);
}

}  // namespace

std::string MakeResultDirectory(const std::string& dir) {
  for (std::size_t end = 0; end < dir.size(); ++end) {
    // Searching from end + 1 keeps each prefix at least one character long, so dir[end - 1]
    // exists: "out/run" gives "out" (end 3), then "out/run" (end 7).
    end = dir.find('/', end + 1);
    if (end == std::string::npos) end = dir.size();
    if (dir[end - 1] == '/') continue;  // the root, or a slash after a slash
    const std::string part = dir.substr(0, end);
    struct stat status {};
    // stat follows links, so a link to an existing directory passes.
    if (stat(part.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) FailOnDirectory(dir, "\"" + part + "\" is not a directory");
    } else if (errno != ENOENT) {
      FailOnDirectory(dir, "\"" + part + "\": " + std::strerror(errno));
    } else if (lstat(part.c_str(), &status) == 0) {
      // With an error code read_symlink does not throw, so the message still goes out if the link
      // cannot be read.
      std::error_code ignored;
      FailOnDirectory(dir, "\"" + part + "\" is a symbolic link to \"" + fs::read_symlink(part, ignored).string() +
                               "\", which does not exist, and no directory is made through a link");
    } else if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      // EEXIST is let through, as another process can make the directory between stat and mkdir.
      FailOnDirectory(dir, "making \"" + part + "\": " + std::strerror(errno));
    }
  }
  return dir;
}

}  // namespace twocountry
