#include "approximation/PolicyInitial.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "runtime/Console.h"
#include "runtime/InputFile.h"

namespace twocountry {

namespace {

// The most a guess file may hold, text after its records included: all of
// it is read, so that every byte it holds is handed on, and an input that
// never ends is refused.
constexpr long kLargestGuess = 16L << 20;

// The opened input a guess stream reads, who sees the bytes read, and how
// many they are.
struct GuessInput {
  std::FILE* opened;
  GuessBytes seen;
  void* context;
  long total;
};

ssize_t ReadGuessInput(void* cookie, char* buffer, std::size_t size) {
  GuessInput& input = *static_cast<GuessInput*>(cookie);
  if (input.total > kLargestGuess) {
    errno = EFBIG;
    return -1;
  }
  const std::size_t got = std::fread(buffer, 1, size, input.opened);
  if (got == 0 && std::ferror(input.opened)) return -1;
  input.total += static_cast<long>(got);
  if (input.seen != nullptr && got > 0) input.seen(reinterpret_cast<unsigned char*>(buffer), got, input.context);
  return static_cast<ssize_t>(got);
}

int CloseGuessInput(void* cookie) { return std::fclose(static_cast<GuessInput*>(cookie)->opened); }

// Opens the guess file for reading, without waiting for a writer that may
// never come: a regular file, or a stream that has data to read now (a FIFO
// with no writer has none).  Its bytes are read through `input`.  Null with a
// message when it cannot be read.
std::FILE* OpenGuess(const char* path, GuessInput& input, char* message, int messageSize) {
  const char* refused = nullptr;
  input.opened = OpenInput(path, refused);
  if (input.opened == nullptr && refused == nullptr) {
    // A newcomer's first run: say where a guess comes from.
    const char* hint = errno == ENOENT ? " (the project's guess is data/initguess2.csv; build/tools/make_guess "
                                         "writes one for any calibration)"
                                       : "";
    std::snprintf(message, messageSize, "Error: cannot open the initial-guess file \"%s\": %s%s", path,
                  std::strerror(errno), hint);
    return nullptr;
  }
  std::FILE* in = input.opened != nullptr
                      ? fopencookie(&input, "r", {ReadGuessInput, nullptr, nullptr, CloseGuessInput})
                      : nullptr;
  if (in == nullptr) {
    if (refused == nullptr) refused = std::strerror(errno);
    std::snprintf(message, messageSize, "Error: cannot read the initial-guess file \"%s\": %s", path, refused);
    if (input.opened != nullptr) std::fclose(input.opened);
  }
  return in;
}

}  // namespace

namespace {

// The text after the last record: no line of it may start with a number,
// which would make it a guess of more records, one of other countries or of
// another grid.  A line too long to read is text, read to the end later.
bool NoFurtherRecord(std::FILE* in, const char* fileName, long lineNumber, int count, char* message,
                     int messageSize) {
  static char line[kLongestInputLine];
  for (;;) {
    errno = 0;
    int length = 0;
    const InputLine got = ReadInputLine(in, line, length);
    ++lineNumber;
    if (got == InputLine::kEnd || got == InputLine::kTooLong) return true;
    if (got == InputLine::kFailed) {
      std::snprintf(message, messageSize, "Error: cannot read the initial-guess file \"%s\": %s", fileName,
                    std::strerror(errno != 0 ? errno : EIO));
      return false;
    }
    int start = 0, end = 0;
    double value = 0.0;
    if (NextInputField(line, length, 0, start, end) &&
        ParseInputNumber(line + start, end - start, value) == InputNumber::kValue) {
      std::snprintf(message, messageSize,
                    "Error: the initial-guess file \"%s\", line %ld: a number after its %d records, where a guess "
                    "for %d countries at the %d grid points of level %d ends; a guess for another number of "
                    "countries or another level is no guess for this run",
                    fileName, lineNumber, count, countries, grid.pointCount, grid.level);
      return false;
    }
  }
}

}  // namespace

int GuessRecordCount() { return countries * grid.pointCount; }
int GuessRecordPoint(int r) { return grid.guessPoint((r - 1) / countries + 1); }
int GuessRecordCountry(int r) { return (r - 1) % countries + 1; }

bool ReadGuessRecords(std::FILE* in, const char* fileName, Table<double>& records, char* message, int messageSize) {
  const int count = records.columns();
  static char line[kLongestInputLine];
  long lineNumber = 0;
  int record = 1;
  int have = 0;  // numbers of the current record read so far
  while (record <= count) {
    errno = 0;
    int length = 0;
    const InputLine got = ReadInputLine(in, line, length);
    ++lineNumber;
    if (got == InputLine::kFailed) {
      std::snprintf(message, messageSize, "Error: cannot read the initial-guess file \"%s\": %s", fileName,
                    std::strerror(errno != 0 ? errno : EIO));
      return false;
    }
    if (got == InputLine::kEnd) {
      std::snprintf(message, messageSize,
                    "Error: the initial-guess file \"%s\" ends after %d of its %d records "
                    "(pairs of next-period capital and consumption)",
                    fileName, record - 1, count);
      return false;
    }
    if (got == InputLine::kTooLong) {
      std::snprintf(message, messageSize,
                    "Error: the initial-guess file \"%s\", line %ld: longer than %d bytes, where a line holds "
                    "two numbers (record %d of %d)",
                    fileName, lineNumber, kLongestInputLine, record, count);
      return false;
    }
    int pos = 0;
    // A byte-order mark that spreadsheet programs put before the first line.
    if (lineNumber == 1 && length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) pos = 3;
    int start = 0, end = 0;
    while (NextInputField(line, length, pos, start, end)) {
      double value = 0.0;
      const InputNumber number = ParseInputNumber(line + start, end - start, value);
      if (number != InputNumber::kValue) {
        char field[41];
        QuoteInputField(line + start, end - start, field);
        std::snprintf(message, messageSize,
                      "Error: the initial-guess file \"%s\", line %ld: \"%s\" is %s (record %d of %d)",
                      fileName, lineNumber, field,
                      number == InputNumber::kOutOfRange ? "out of the range of double-precision numbers"
                                                         : "not a number",
                      record, count);
        return false;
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
  return NoFurtherRecord(in, fileName, lineNumber, count, message, messageSize);
}

namespace {

// The text after the records, read to the end of the input and dropped.
bool ReadToTheEnd(std::FILE* in, const char* path, char* message, int messageSize) {
  static char rest[65536];
  while (std::fread(rest, 1, sizeof rest, in) > 0) {
  }
  if (!std::ferror(in)) return true;
  std::snprintf(message, messageSize, "Error: cannot read the initial-guess file \"%s\": %s", path,
                std::strerror(errno != 0 ? errno : EIO));
  return false;
}

}  // namespace

void PolicyInitial(const char* path, GuessBytes seen, void* context) {
  char message[512];
  GuessInput input{nullptr, seen, context, 0};
  std::FILE* in = OpenGuess(path, input, message, sizeof message);
  if (in == nullptr) Fatal(message, kExitFileError);
  Table<double> records(2, GuessRecordCount());
  const bool ok = ReadGuessRecords(in, path, records, message, sizeof message) &&
                  ReadToTheEnd(in, path, message, sizeof message);
  std::fclose(in);
  if (!ok) {
    if (input.total > kLargestGuess) {
      std::snprintf(message, sizeof message,
                    "Error: the initial-guess file \"%s\" holds more than %ld MiB, where a guess is %d short lines",
                    path, kLargestGuess >> 20, GuessRecordCount());
    }
    Fatal(message, kExitFileError);
  }

  for (int r = 1; r <= GuessRecordCount(); ++r) {
    const int p = GuessRecordPoint(r), c = GuessRecordCountry(r);
    ycap(p, c) = records(1, r);
    ycons(p, c) = records(2, r);
    ylab(p, c) = lss;
  }
}

}  // namespace twocountry
