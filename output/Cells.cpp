// The line lives in fixed storage: the writers run once per line and cell and
// must not allocate.
#include "output/Cells.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/Console.h"

namespace twocountry {

namespace {

char line[kLineCapacity];
int length = 0;
int nonFinite = 0;  // cells of the current file that hold NaN or an infinity

// Room for `size` more characters; a longer line is a fault of the caller, and
// in a release build the excess is dropped rather than written past the end.
int Room(int size) {
  assert(length + size <= kLineCapacity && "result line too long");
  const int room = kLineCapacity - length;
  return size < room ? size : room;
}

// A finite value's digits in units of 10^-kDecimals: the exact binary value
// rounded to the nearest unit, a tie to the even one, as the standard
// library's fixed-point text rounds in the default rounding mode.  The value
// is m 2^-shift with integers m < 2^53 and shift >= 29 (below kTooLong), so
// that |value| 10^12 is m 10^12 < 2^93 shifted right, the bits shifted out
// deciding the rounding.
constexpr int kDecimals = 12;
constexpr std::uint64_t kUnitsPerOne = 1000000000000;  // 10^kDecimals
constexpr double kTooLong = 1e7;  // 8 digits before the point and more fit no field

std::uint64_t RoundedUnits(double magnitude) {
  using Wide = unsigned __int128;
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);  // subnormal or normal
  const int shift = 1075 - (biased == 0 ? 1 : biased);
  if (shift >= 128) return 0;  // below 2^-75: far below half a unit
  const Wide scaled = static_cast<Wide>(m) * kUnitsPerOne;
  const std::uint64_t units = static_cast<std::uint64_t>(scaled >> shift);
  const Wide rest = scaled & ((Wide{1} << shift) - 1);
  const Wide half = Wide{1} << (shift - 1);
  return rest > half || (rest == half && (units & 1) != 0) ? units + 1 : units;
}

// The standard library's "%.12f" text of a finite value (a negative value
// keeps its sign, a negative zero too) into `text`; its length, or 0 for a
// text longer than kResultField.
int FixedText(double value, char (&text)[kResultField]) {
  const double magnitude = std::fabs(value);
  if (magnitude >= kTooLong) return 0;
  char digits[20];  // below 10^19: least significant first, at least one before the point
  int count = 0;
  for (std::uint64_t left = RoundedUnits(magnitude); count <= kDecimals || left != 0; left /= 10) {
    digits[count++] = static_cast<char>('0' + left % 10);
  }
  const bool negative = std::signbit(value);
  const int size = (negative ? 1 : 0) + count + 1;
  if (size > kResultField) return 0;
  char* at = text;
  if (negative) *at++ = '-';
  for (int d = count - 1; d >= 0; --d) {
    *at++ = digits[d];
    if (d == kDecimals) *at++ = '.';
  }
  return size;
}

}  // namespace

void NumberField(double value, int width, char* field) {
  assert(width >= 1 && width <= kResultField);
  char digits[kResultField];
  std::string_view text;
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-Infinity" : "Infinity";
  } else {
    text = std::string_view(digits, static_cast<std::size_t>(FixedText(value, digits)));
  }
  const int pad = width - static_cast<int>(text.size());
  if (text.empty() || pad < 0) {
    std::memset(field, '*', static_cast<std::size_t>(width));
    return;
  }
  std::memset(field, ' ', static_cast<std::size_t>(pad));
  std::memcpy(field + pad, text.data(), text.size());
}

void AppendText(std::string_view text) {
  const int size = Room(static_cast<int>(text.size()));
  std::memcpy(line + length, text.data(), static_cast<std::size_t>(size));
  length += size;
}

void AppendField(double value, int width) {
  if (Room(width) < width) return;
  if (!std::isfinite(value)) ++nonFinite;
  NumberField(value, width, line + length);
  length += width;
}

void AppendCell(double value, int width) {
  AppendField(value, width);
  AppendText(" ,");
}

void AppendNameCell(const char* name) {
  // A name is a text of fixed width: a longer one is cut, as on assignment.
  if (Room(kNameField + 2) < kNameField + 2) return;
  const std::size_t size = strnlen(name, kNameField);
  std::memcpy(line + length, name, size);
  std::memset(line + length + size, ' ', kNameField - size);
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
