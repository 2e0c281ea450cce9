#include "approximation/PolicyInitial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The longest line read: a line of a guess holds two numbers and a few
// separators, so a longer one is no guess, and memory stays bounded whatever
// the file holds (a link to /dev/zero, a line of a gigabyte of blanks).
constexpr int kLongestLine = 65536;

enum class Number { kValue, kMalformed, kOutOfRange };

// A decimal number as people and spreadsheets write it: sign, digits with an
// optional point, an optional exponent with E or D (the Fortran double form),
// of any length.
Number ParseNumber(char* token, int length, double& value) {
  int pos = 0;
  int digits = 0;
  if (pos < length && (token[pos] == '+' || token[pos] == '-')) ++pos;
  while (pos < length && IsDigit(token[pos])) ++pos, ++digits;
  if (pos < length && token[pos] == '.') {
    ++pos;
    while (pos < length && IsDigit(token[pos])) ++pos, ++digits;
  }
  if (digits == 0) return Number::kMalformed;
  int letter = -1;  // where the exponent letter stands
  if (pos < length && IsExponentLetter(token[pos])) {
    letter = pos++;
    if (pos < length && (token[pos] == '+' || token[pos] == '-')) ++pos;
    int exponentDigits = 0;
    while (pos < length && IsDigit(token[pos])) ++pos, ++exponentDigits;
    if (exponentDigits == 0) return Number::kMalformed;
  }
  if (pos != length) return Number::kMalformed;
  // The conversion takes the exponent as e and no leading plus; the letter is
  // put back for the messages.
  const char written = letter >= 0 ? token[letter] : '\0';
  if (letter >= 0) token[letter] = 'e';
  const char* first = token + (token[0] == '+' ? 1 : 0);
  const auto result = std::from_chars(first, token + length, value);
  if (letter >= 0) token[letter] = written;
  if (result.ec == std::errc::result_out_of_range) return Number::kOutOfRange;
  return result.ec == std::errc() && result.ptr == token + length ? Number::kValue : Number::kMalformed;
}

enum class Line { kRead, kEnd, kFailed, kTooLong };

// The next line of `in` without its line feed (a last line may lack one).
Line ReadLine(std::FILE* in, char* line, int& length) {
  length = 0;
  int ch;
  while ((ch = std::getc(in)) != EOF) {
    if (ch == '\n') return Line::kRead;
    if (length == kLongestLine) return Line::kTooLong;
    line[length++] = static_cast<char>(ch);
  }
  // A read error ends the input like its end, after part of a line: that
  // line is incomplete and must not be used.
  if (std::ferror(in)) return Line::kFailed;
  return length > 0 ? Line::kRead : Line::kEnd;
}

// The most a guess file may hold, text after its records included: all of
// it is read, so that every byte it holds is handed on, and an input that
// never ends is refused.
constexpr long kLargestGuess = 16L << 20;

// The descriptor a guess stream reads, who sees the bytes read, and how many
// they are.
struct GuessInput {
  int fd;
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
  ssize_t got;
  while ((got = read(input.fd, buffer, size)) < 0 && errno == EINTR) {
  }
  if (got <= 0) return got;
  input.total += got;
  if (input.seen != nullptr) {
    input.seen(reinterpret_cast<unsigned char*>(buffer), static_cast<std::size_t>(got), input.context);
  }
  return got;
}

int CloseGuessInput(void* cookie) { return close(static_cast<GuessInput*>(cookie)->fd); }

// Opens the guess file for reading, without waiting for a writer that may
// never come: a regular file, or a stream that has data to read now (a FIFO
// with no writer has none).  Its bytes are read through `input`.  Null with a
// message when it cannot be read.
std::FILE* OpenGuess(const char* path, GuessInput& input, char* message, int messageSize) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A newcomer's first run: say where a guess comes from.
    const char* hint = errno == ENOENT ? " (the project's guess is data/initguess2.csv; build/tools/make_guess "
                                         "writes one for any calibration)"
                                       : "";
    std::snprintf(message, messageSize, "Error: cannot open the initial-guess file \"%s\": %s%s", path,
                  std::strerror(errno), hint);
    return nullptr;
  }
  struct stat info {};
  const char* refused = nullptr;
  pollfd ready{fd, POLLIN, 0};
  if (fstat(fd, &info) != 0) {
    refused = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    refused = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode) && !(poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0)) {
    refused = "it is not a regular file and has nothing to read";
  }
  // From here on a read waits for data as usual.
  input.fd = fd;
  std::FILE* in = refused == nullptr && fcntl(fd, F_SETFL, 0) == 0
                      ? fopencookie(&input, "r", {ReadGuessInput, nullptr, nullptr, CloseGuessInput})
                      : nullptr;
  if (in == nullptr) {
    if (refused == nullptr) refused = std::strerror(errno);
    std::snprintf(message, messageSize, "Error: cannot read the initial-guess file \"%s\": %s", path, refused);
    close(fd);
  }
  return in;
}

}  // namespace

bool ReadGuessRecords(std::FILE* in, const char* fileName, Array<double, 2, kGuessRecords>& records,
                      char* message, int messageSize) {
  static char line[kLongestLine];
  long lineNumber = 0;
  int record = 1;
  int have = 0;  // numbers of the current record read so far
  while (record <= kGuessRecords) {
    errno = 0;
    int length = 0;
    const Line got = ReadLine(in, line, length);
    ++lineNumber;
    if (got == Line::kFailed) {
      std::snprintf(message, messageSize, "Error: cannot read the initial-guess file \"%s\": %s", fileName,
                    std::strerror(errno != 0 ? errno : EIO));
      return false;
    }
    if (got == Line::kEnd) {
      std::snprintf(message, messageSize,
                    "Error: the initial-guess file \"%s\" ends after %d of its %d records "
                    "(pairs of next-period capital and consumption)",
                    fileName, record - 1, kGuessRecords);
      return false;
    }
    if (got == Line::kTooLong) {
      std::snprintf(message, messageSize,
                    "Error: the initial-guess file \"%s\", line %ld: longer than %d bytes, where a line holds "
                    "two numbers (record %d of %d)",
                    fileName, lineNumber, kLongestLine, record, kGuessRecords);
      return false;
    }
    int pos = 0;
    // A byte-order mark that spreadsheet programs put before the first line.
    if (lineNumber == 1 && length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) pos = 3;
    while (pos < length) {
      if (IsSeparator(line[pos])) {
        ++pos;
        continue;
      }
      int end = pos;
      while (end < length && !IsSeparator(line[end])) ++end;
      double value = 0.0;
      const Number number = ParseNumber(line + pos, end - pos, value);
      if (number != Number::kValue) {
        char field[41];
        Quote(line + pos, end - pos, field);
        std::snprintf(message, messageSize,
                      "Error: the initial-guess file \"%s\", line %ld: \"%s\" is %s (record %d of %d)",
                      fileName, lineNumber, field,
                      number == Number::kOutOfRange ? "out of the range of double-precision numbers" : "not a number",
                      record, kGuessRecords);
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
  return true;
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
  GuessInput input{-1, seen, context, 0};
  std::FILE* in = OpenGuess(path, input, message, sizeof message);
  if (in == nullptr) Fatal(message, kExitFileError);
  Array<double, 2, kGuessRecords> records;
  const bool ok = ReadGuessRecords(in, path, records, message, sizeof message) &&
                  ReadToTheEnd(in, path, message, sizeof message);
  std::fclose(in);
  if (!ok) {
    if (input.total > kLargestGuess) {
      std::snprintf(message, sizeof message,
                    "Error: the initial-guess file \"%s\" holds more than %ld MiB, where a guess is %d short lines",
                    path, kLargestGuess >> 20, kGuessRecords);
    }
    Fatal(message, kExitFileError);
  }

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
