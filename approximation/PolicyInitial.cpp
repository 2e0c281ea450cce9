#include "approximation/PolicyInitial.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "model/Params.h"
#include "runtime/Console.h"

namespace twocountry {

namespace {

bool IsSeparator(char ch) { return ch == ' ' || ch == ',' || ch == '\t' || ch == '\r'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsExponentLetter(char ch) { return ch == 'e' || ch == 'E' || ch == 'd' || ch == 'D'; }

// The start of an offending field for a message, with unprintable bytes as '?'
// so that a damaged file cannot send control sequences to the terminal.
void Quote(const char* field, int length, char (&out)[41]) {
  const int n = length < 40 ? length : 40;
  for (int i = 0; i < n; ++i) out[i] = (field[i] >= 0x20 && field[i] < 0x7f) ? field[i] : '?';
  out[n] = '\0';
}

// A decimal number as people and spreadsheets write it: sign, digits with an
// optional point, an optional exponent with E or D (the Fortran double form).
bool ParseNumber(const char* token, int length, double& value) {
  constexpr int kLongest = 400;
  if (length > kLongest) return false;
  char text[kLongest + 1];
  int pos = 0;
  int digits = 0;
  int out = 0;
  if (pos < length && (token[pos] == '+' || token[pos] == '-')) {
    if (token[pos] == '-') text[out++] = '-';
    ++pos;
  }
  while (pos < length && IsDigit(token[pos])) text[out++] = token[pos++], ++digits;
  if (pos < length && token[pos] == '.') {
    text[out++] = token[pos++];
    while (pos < length && IsDigit(token[pos])) text[out++] = token[pos++], ++digits;
  }
  if (digits == 0) return false;
  if (pos < length && IsExponentLetter(token[pos])) {
    text[out++] = 'e';
    ++pos;
    if (pos < length && (token[pos] == '+' || token[pos] == '-')) text[out++] = token[pos++];
    int exponentDigits = 0;
    while (pos < length && IsDigit(token[pos])) text[out++] = token[pos++], ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (pos != length) return false;
  const auto result = std::from_chars(text, text + out, value);
  return result.ec == std::errc() && result.ptr == text + out;
}

}  // namespace

bool ReadGuessRecords(std::FILE* in, const char* fileName, Array<double, 2, kGuessRecords>& records,
                      char* message, int messageSize) {
  char* line = nullptr;
  std::size_t capacity = 0;
  long lineNumber = 0;
  int record = 1;
  int have = 0;  // numbers of the current record read so far
  bool ok = true;
  while (ok && record <= kGuessRecords) {
    errno = 0;
    const ssize_t length = getline(&line, &capacity, in);
    // A read error ends getline like the end of the input, after handing over
    // what it had of the line: that line is incomplete and must not be used.
    if (length < 0 || std::ferror(in)) {
      if (std::ferror(in)) {
        std::snprintf(message, messageSize, "Error: cannot read the initial-guess file \"%s\": %s", fileName,
                      std::strerror(errno != 0 ? errno : EIO));
      } else {
        std::snprintf(message, messageSize,
                      "Error: the initial-guess file \"%s\" ends after %d of its %d records "
                      "(pairs of next-period capital and consumption)",
                      fileName, record - 1, kGuessRecords);
      }
      ok = false;
      break;
    }
    ++lineNumber;
    int pos = 0;
    // A byte-order mark that spreadsheet programs put before the first line.
    if (lineNumber == 1 && length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) pos = 3;
    while (pos < length) {
      if (line[pos] == '\n' || IsSeparator(line[pos])) {
        ++pos;
        continue;
      }
      int end = pos;
      while (end < length && line[end] != '\n' && !IsSeparator(line[end])) ++end;
      double value = 0.0;
      if (!ParseNumber(line + pos, end - pos, value)) {
        char field[41];
        Quote(line + pos, end - pos, field);
        std::snprintf(message, messageSize,
                      "Error: the initial-guess file \"%s\", line %ld: \"%s\" is not a number "
                      "(record %d of %d)",
                      fileName, lineNumber, field, record, kGuessRecords);
        ok = false;
        break;
      }
      records(++have, record) = value;
      pos = end;
      if (have == 2) {
        have = 0;
        ++record;
        break;  // the rest of this line belongs to no record
      }
    }
  }
  std::free(line);
  return ok;
}

void PolicyInitial(const char* path) {
  char message[512];
  std::FILE* in = std::fopen(path, "r");
  if (in == nullptr) {
    std::snprintf(message, sizeof message, "Error: cannot open the initial-guess file \"%s\": %s", path,
                  std::strerror(errno));
    Fatal(message, kExitFileError);
  }
  struct stat info;
  if (fstat(fileno(in), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(in);
    std::snprintf(message, sizeof message, "Error: cannot read the initial-guess file \"%s\": %s", path,
                  std::strerror(EISDIR));
    Fatal(message, kExitFileError);
  }
  Array<double, 2, kGuessRecords> records;
  const bool ok = ReadGuessRecords(in, path, records, message, sizeof message);
  std::fclose(in);
  if (!ok) Fatal(message, kExitFileError);

  int r = 0;
  for (int c = 1; c <= 2; ++c) {
    ++r;
    ycap0(c) = records(1, r);
    ycons0(c) = records(2, r);
    ylab0(c) = lss;
  }
  for (int i = 1; i <= 4; ++i) {
    for (int F = 1; F <= 4; ++F) {
      for (int c = 1; c <= 2; ++c) {
        ++r;
        ycap3(i, F, c) = records(1, r);
        ycons3(i, F, c) = records(2, r);
        ylab3(i, F, c) = lss;
      }
    }
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int u = 1; u <= 2; ++u) {
        for (int v = 1; v <= 2; ++v) {
          for (int c = 1; c <= 2; ++c) {
            ++r;
            ycap2(i, j, u, v, c) = records(1, r);
            ycons2(i, j, u, v, c) = records(2, r);
            ylab2(i, j, u, v, c) = lss;
          }
        }
      }
    }
  }
}

}  // namespace twocountry
