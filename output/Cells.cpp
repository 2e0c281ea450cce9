// The line lives in fixed storage: the writers run once per line and cell and
// must not allocate.
#include "output/Cells.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/Console.h"

namespace twocountry {

namespace {

char line[kLineCapacity + 1];  // one more for the NUL that snprintf writes
int length = 0;
int nonFinite = 0;  // cells of the current file that hold NaN or an infinity

// Room for `size` more characters; a longer line is a fault of the caller, and
// in a release build the excess is dropped rather than written past the end.
int Room(int size) {
  assert(length + size <= kLineCapacity && "result line too long");
  const int room = kLineCapacity - length;
  return size < room ? size : room;
}

}  // namespace

void AppendText(std::string_view text) {
  const int size = Room(static_cast<int>(text.size()));
  std::memcpy(line + length, text.data(), static_cast<std::size_t>(size));
  length += size;
}

void AppendField(double value, int width) {
  assert(width >= 1 && width <= kResultField);
  if (Room(width) < width) return;
  char* field = line + length;
  const std::size_t size = static_cast<std::size_t>(width) + 1;
  int written;
  if (!std::isfinite(value)) ++nonFinite;
  if (std::isnan(value)) {
    written = std::snprintf(field, size, "%*s", width, "NaN");
  } else if (std::isinf(value)) {
    written = std::snprintf(field, size, "%*s", width, value < 0 ? "-Infinity" : "Infinity");
  } else {
    // snprintf stops at the field but counts the whole text, so an overlong
    // value (up to 309 digits before the point) needs no larger buffer.
    written = std::snprintf(field, size, "%*.12f", width, value);
  }
  if (written != width) std::memset(field, '*', static_cast<std::size_t>(width));
  length += width;
}

void AppendCell(double value, int width) {
  AppendField(value, width);
  AppendText(" ,");
}

void AppendNameCell(const char* name) {
  // A name is a text of fixed width: a longer one is cut, as on assignment.
  if (Room(kNameField + 2) < kNameField + 2) return;
  std::snprintf(line + length, kNameField + 1, "%-*.*s", kNameField, kNameField, name);
  length += kNameField;
  AppendText(" ,");
}

void EndResultLine() {
  const std::string_view assembled(line, static_cast<std::size_t>(length));
  length = 0;
  WriteResultLine(assembled);
}

namespace {

std::string resultDirectory;

void SayFileNotice(std::string_view before, std::string_view name, std::string_view after) {
  for (int r = 0; r < 3; ++r) Say("");
  Say(before, name, after);
  for (int r = 0; r < 3; ++r) Say("");
}

}  // namespace

void SetResultDirectory(std::string_view directory) { resultDirectory.assign(directory); }

std::string ResultPath(std::string_view file) {
  if (resultDirectory.empty()) return std::string(file);
  std::string path = resultDirectory;
  if (path.back() != '/') path += '/';
  path += file;
  return path;
}

void WriteWholeResultFile(std::string_view file, std::string_view text) {
  OpenResultFile(ResultPath(file));
  WriteResultLine(text);
  CompleteResultFile();
}

void BeginResultFile(std::string_view name) {
  SayFileNotice("Make sure the output file -> ", name, ".csv <- is closed!");
  nonFinite = 0;
  std::string file(name);
  file += ".csv";
  OpenResultFile(ResultPath(file));
}

void FinishResultFile(std::string_view name) {
  CompleteResultFile();
  SayFileNotice("Results were written to file -> ", name, ".csv <-");
  // Such cells are no result: the file is written as computed, and said to be broken.
  if (nonFinite > 0) {
    char count[16];
    std::snprintf(count, sizeof count, "%d", nonFinite);
    Say("Warning: ", name, ".csv holds cells that are not finite numbers (NaN or Infinity): ", count);
  }
}

}  // namespace twocountry
