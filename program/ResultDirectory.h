// The directory a program's result files go to.
#pragma once

#include <string>

namespace twocountry {

// The directory of the result files, made where it is missing one directory
// on the way after the other, so that a failure names the one that failed and
// the system's reason (and ends the run with kExitFileError).  No directory
// is made through a link that leads to nothing.  Returns dir.
std::string MakeResultDirectory(const std::string& dir);

}  // namespace twocountry
