// libFuzzer target of the warm start's readers: the bounded input reader
// (ReadInputStream) that takes an earlier run's files into memory, the
// coefficient file's reader (ReadEarlierCoefficients) and the run record's box
// (ReadEarlierBox).
//
// The build adds AddressSanitizer and UndefinedBehaviorSanitizer, so a bad
// access or undefined operation anywhere ends the run.  Beyond that, every
// input is read as the program reads coeff2.csv and run.json, and each
// outcome is checked against what the readers promise:
//
//  1. The bounded reader, from memory (fmemopen), with a bound of 64 to
//     8255 bytes, against a second reading of the same bytes: the same text
//     (every line with its line feed), or the first line longer than 65536
//     bytes, or the input larger than the bound.
//  2. The same through a stream that hands the bytes over a few at a time:
//     the same outcome.
//  3. The same through a stream that fails with EIO at some byte: a fault
//     that says so, unless the reader stopped before that byte at the fault
//     of 1.
//  4. The text as a coefficient file, against a second reading of the
//     layout: accepted exactly when every one of the 162 lines holds its
//     number of finite decimal numbers and blank lines alone follow; then
//     every coefficient is the file's, where its line puts it.  A rejection names
//     the line the second reading stops at.
//  5. The text as a run record: an accepted box has finite bounds, each
//     lower one below its upper one.
//
// Every rejection is one line that starts "Error: cannot warm-start from",
// names the file in quotes and holds printable characters only.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/ChunkedSource.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "program/EarlierRun.h"
#include "runtime/InputFile.h"

namespace {

using twocountry::EarlierSolution;
using twocountry::InputFault;
using twocountry::kLongestInputLine;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_warm_start: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

void Check(bool condition, const char* what, const std::string& detail = "") {
  if (!condition) Fail(what, detail);
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    lines.push_back(text.substr(0, feed));
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
  }
  return lines;
}

// ---------------------------------------------------------------------------
// 1-3: the bounded reader.
// ---------------------------------------------------------------------------

struct Read {
  bool ok;
  std::string text;
  InputFault fault;
};

// What the reader must make of `bytes` under `largest`.
Read ExpectRead(std::string_view bytes, std::size_t largest) {
  Read e{true, "", {}};
  long number = 0;
  for (std::string_view line : SplitLines(bytes)) {
    ++number;
    if (line.size() > static_cast<std::size_t>(kLongestInputLine)) {
      return {false, "", {number, "longer than 65536 bytes"}};
    }
    if (e.text.size() + line.size() + 1 > largest) {
      return {false, "", {0, "larger than " + std::to_string(largest) + " bytes, more than any such file of the program"}};
    }
    e.text.append(line);
    e.text += '\n';
  }
  return e;
}


Read ReadFrom(std::FILE* in, std::size_t largest) {
  if (in == nullptr) Fail("cannot open the input stream", std::strerror(errno));
  Read r;
  r.ok = twocountry::ReadInputStream(in, largest, r.text, r.fault);
  std::fclose(in);
  return r;
}

Read ReadFrom(Source& source, std::size_t largest) { return ReadFrom(OpenSource(source), largest); }

std::string Shown(const Read& r) {
  return r.ok ? "read " + std::to_string(r.text.size()) + " bytes"
              : "line " + std::to_string(r.fault.line) + ": " + r.fault.why;
}

bool Same(const Read& a, const Read& b) {
  return a.ok == b.ok && (a.ok ? a.text == b.text : a.fault.line == b.fault.line && a.fault.why == b.fault.why);
}

// ---------------------------------------------------------------------------
// 4: the coefficient file, read a second way: tokens split on the
// separators, numbers matched by a regular expression.
// ---------------------------------------------------------------------------

constexpr int kLines = 162;

// The coefficients on line n (1-based) of the file: 24 lines of 5, 24 of 3,
// 108 of 3, 6 of 1.
std::size_t CountOnLine(int n) { return n <= 24 ? 5 : n <= 156 ? 3 : 1; }

bool IsSeparator(char ch) { return ch == ' ' || ch == ',' || ch == '\t' || ch == '\r'; }

std::vector<std::string> Tokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsSeparator(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !IsSeparator(line[end])) ++end;
    if (end > at) tokens.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return tokens;
}

// A finite double, or false.
bool Finite(const std::string& token, double& value) {
  static const std::regex number("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eEdD][+-]?[0-9]+)?");
  // Matched on the token's shape, each run of digits cut to one, so that a
  // number of any length needs no deep recursion of the matcher.
  std::string shape;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const bool digit = token[i] >= '0' && token[i] <= '9';
    if (!(digit && i > 0 && token[i - 1] >= '0' && token[i - 1] <= '9')) shape += token[i];
  }
  if (!std::regex_match(shape, number)) return false;
  std::string text = token;
  std::replace_if(text.begin(), text.end(), [](char ch) { return ch == 'd' || ch == 'D'; }, 'e');
  const char* first = text.c_str() + (text[0] == '+' ? 1 : 0);
  const auto result = std::from_chars(first, text.c_str() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.c_str() + text.size() && std::isfinite(value);
}

struct Layout {
  long badLine = 0;                        // 0: the layout holds
  std::vector<std::vector<double>> lines;  // the numbers of each line
};

Layout ExpectLayout(std::string_view text) {
  const std::vector<std::string_view> lines = SplitLines(text);
  Layout e;
  for (int n = 1; n <= kLines; ++n) {
    if (n > static_cast<int>(lines.size())) {
      e.badLine = n;
      return e;
    }
    const std::vector<std::string> tokens = Tokens(lines[n - 1]);
    std::vector<double> values;
    for (const std::string& token : tokens) {
      double value = 0.0;
      if (!Finite(token, value)) break;
      values.push_back(value);
    }
    if (values.size() != tokens.size() || values.size() != CountOnLine(n)) {
      e.badLine = n;
      return e;
    }
    e.lines.push_back(values);
  }
  for (std::size_t n = kLines; n < lines.size(); ++n) {
    if (!Tokens(lines[n]).empty()) {
      e.badLine = static_cast<long>(n) + 1;
      return e;
    }
  }
  return e;
}

void CheckMessage(const std::string& message, const std::string& file) {
  Check(message.rfind("Error: cannot warm-start from \"" + file + "\"", 0) == 0,
        "the message does not start by naming the file", message);
  Check(std::all_of(message.begin(), message.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; }),
        "an unprintable character in the message", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> copy(data, data + size);
  copy.push_back('\0');  // fmemopen wants at least one byte
  const std::uint64_t h = Hash(data, size);
  const std::string_view bytes(copy.data(), size);

  // 1. The bounded reader, from memory.  Bounds below the input's size reach
  // the refusal of a larger input; the largest reaches the 64 KiB lines.
  const std::size_t largest = h % 4 == 0 ? twocountry::kLargestInput : 64 + (h >> 2) % 8192;
  const Read whole = ReadFrom(fmemopen(copy.data(), size, "r"), largest);
  const Read expected = ExpectRead(bytes, largest);
  Check(Same(whole, expected), "the bounded reader is not the second reading",
        Shown(whole) + " against " + Shown(expected));

  // 2. A few bytes at a time.
  Source pieces{data, size, 0, 1 + (h >> 16) % 7, -1};
  const Read chunked = ReadFrom(pieces, largest);
  Check(Same(chunked, whole), "short reads change the outcome", Shown(chunked) + " against " + Shown(whole));

  // 3. A read error at some byte.
  if (size > 0) {
    Source failing{data, size, 0, 1 + (h >> 24) % 4096, static_cast<long>((h >> 32) % size)};
    const Read broken = ReadFrom(failing, largest);
    const bool saysSo = !broken.ok && broken.fault.line == 0 && broken.fault.why == "cannot be read: Input/output error";
    Check(saysSo || (!whole.ok && Same(broken, whole)), "a read error reported as something else", Shown(broken));
  }

  // 4. The text (or, where the bound refused it, the bytes themselves) as a
  // coefficient file.
  const std::string coefficients = whole.ok ? whole.text : std::string(bytes);
  {
    EarlierSolution earlier;
    std::string message;
    const bool ok =
        twocountry::ReadEarlierCoefficients(coefficients, "coeff2.csv", twocountry::kDefaultLevel, earlier, message);
    const Layout layout = ExpectLayout(coefficients);
    if (ok) {
      Check(layout.badLine == 0, "accepted a coefficient file the layout does not allow");
      const twocountry::Table<double>* variables[] = {&earlier.cons, &earlier.cap, &earlier.lab};
      const std::vector<twocountry::CoefficientLine> lines = twocountry::CoefficientFileLines(earlier.grid);
      Check(lines.size() == layout.lines.size(), "not the lines of the default grid's file");
      for (std::size_t n = 0; n < lines.size(); ++n) {
        const twocountry::CoefficientLine& line = lines[n];
        for (std::size_t m = 0; m < line.entries.size(); ++m) {
          Check((*variables[line.variable - 1])(line.entries[m], line.country) == layout.lines[n][m],
                "a coefficient is not the file's", "line " + std::to_string(n + 1));
        }
      }
    } else {
      CheckMessage(message, "coeff2.csv");
      Check(layout.badLine != 0, "rejected a coefficient file the layout allows", message);
      Check(message.find("\" line " + std::to_string(layout.badLine) + ": ") != std::string::npos,
            "the rejection names another line than the layout's", message);
    }
  }

  // 5. The text as a run record.
  {
    EarlierSolution earlier;
    std::string message;
    if (twocountry::ReadEarlierBox(coefficients, "run.json", earlier, message)) {
      for (int c = 1; c <= 2; ++c) {
        Check(std::isfinite(earlier.kmin(c)) && std::isfinite(earlier.kmax(c)) && earlier.kmin(c) < earlier.kmax(c),
              "an accepted capital side that is no interval");
      }
      Check(std::isfinite(earlier.zmin) && std::isfinite(earlier.zmax) && earlier.zmin < earlier.zmax,
            "an accepted technology side that is no interval");
    } else {
      CheckMessage(message, "run.json");
    }
  }
  return 0;
}
