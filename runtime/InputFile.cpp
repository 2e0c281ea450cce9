/*
 * Opens text input, reads it line by line and splits lines into fields and numbers. ReadInputFile
 * opens a path through OpenInput and hands the stream to ReadInputStream, which collects the lines
 * that ReadInputLine delivers into one string, within a size limit. Failures come back as an
 * InputFault, whose number is the line at fault, or 0 when the whole input is meant. The field and
 * number functions work on a pointer and a length, so a line needs no terminating NUL.
 */
#include "runtime/InputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace twocountry {

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsExponentLetter(char ch) { return ch == 'e' || ch == 'E' || ch == 'd' || ch == 'D'; }

}  // namespace

std::FILE* OpenInput(const char* path, const char*& refused) {
  refused = nullptr;
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here forever.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  pollfd ready{fd, POLLIN, 0};
  if (fstat(fd, &info) != 0) {
    refused = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    refused = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode) && !(poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0)) {
    refused = "it is not a regular file and has nothing to read";
  }
  // From here on a read waits for data as usual.
  std::FILE* in = refused == nullptr && fcntl(fd, F_SETFL, 0) == 0 ? fdopen(fd, "r") : nullptr;
  if (in == nullptr) {
    // The reason is taken before close, which may change errno.
    if (refused == nullptr) refused = std::strerror(errno);
    close(fd);
  }
  return in;
}

InputLine ReadInputLine(std::FILE* in, char* line, int& length) {
  length = 0;
  int ch;
  while ((ch = std::getc(in)) != EOF) {
    if (ch == '\n') return InputLine::kRead;
    // The line feed is tested first, so a line of exactly kLongestInputLine characters still
    // passes; `line` must have room for that many.
    if (length == kLongestInputLine) return InputLine::kTooLong;
    line[length++] = static_cast<char>(ch);
  }
  // A read error ends the input like its end, after part of a line: that
  // line is incomplete and must not be used.
  if (std::ferror(in)) return InputLine::kFailed;
  // A last line without a line feed still counts as a line.
  return length > 0 ? InputLine::kRead : InputLine::kEnd;
}

// With '\r' among the separators, lines ending in CR LF give the same fields as those ending in
// LF.
bool IsInputSeparator(char ch) { return ch == ' ' || ch == ',' || ch == '\t' || ch == '\r'; }

// A run of separators counts as one, so "1,,2" has two fields and no empty one between them.
// Passing `end` back as `pos` finds the next field; when none is left, `start` and `end` keep
// their old values.
bool NextInputField(const char* line, int length, int pos, int& start, int& end) {
  while (pos < length && IsInputSeparator(line[pos])) ++pos;
  if (pos == length) return false;
  start = end = pos;
  while (end < length && !IsInputSeparator(line[end])) ++end;
  return true;
}

// The syntax is checked by hand first, which keeps out "inf" and "nan", which from_chars would
// accept. For "-1.5D+03" the letter is at 4, the conversion sees "-1.5e+03", and the value is
// -1500. `token` is changed meanwhile, so it must be writable.
InputNumber ParseInputNumber(char* token, int length, double& value) {
  int pos = 0;
  int digits = 0;
  if (pos < length && (token[pos] == '+' || token[pos] == '-')) ++pos;
  while (pos < length && IsDigit(token[pos])) ++pos, ++digits;
  if (pos < length && token[pos] == '.') {
    ++pos;
    while (pos < length && IsDigit(token[pos])) ++pos, ++digits;
  }
  if (digits == 0) return InputNumber::kMalformed;
  int letter = -1;  // where the exponent letter stands
  if (pos < length && IsExponentLetter(token[pos])) {
    letter = pos++;
    if (pos < length && (token[pos] == '+' || token[pos] == '-')) ++pos;
    int exponentDigits = 0;
    while (pos < length && IsDigit(token[pos])) ++pos, ++exponentDigits;
    if (exponentDigits == 0) return InputNumber::kMalformed;
  }
  if (pos != length) return InputNumber::kMalformed;
  // The conversion takes the exponent as e and no leading plus; the letter is
  // put back for the messages.
  const char written = letter >= 0 ? token[letter] : '\0';
  if (letter >= 0) token[letter] = 'e';
  const char* first = token + (token[0] == '+' ? 1 : 0);
  const auto result = std::from_chars(first, token + length, value);
  if (letter >= 0) token[letter] = written;
  // `value` is left unchanged here, as for "1e999".
  if (result.ec == std::errc::result_out_of_range) return InputNumber::kOutOfRange;
  return result.ec == std::errc() && result.ptr == token + length ? InputNumber::kValue : InputNumber::kMalformed;
}

void QuoteInputField(const char* field, int length, char (&out)[41]) {
  const int n = length < 40 ? length : 40;
  for (int i = 0; i < n; ++i) out[i] = (field[i] >= 0x20 && field[i] < 0x7f) ? field[i] : '?';
  out[n] = '\0';
}

bool ReadInputStream(std::FILE* in, std::size_t largest, std::string& text, InputFault& fault) {
  std::vector<char> line(kLongestInputLine);
  text.clear();
  for (long number = 1;; ++number) {
    // Cleared so that an error left from earlier is not reported as the cause of a failed read.
    errno = 0;
    int length = 0;
    const InputLine got = ReadInputLine(in, line.data(), length);
    if (got == InputLine::kEnd) return true;
    if (got == InputLine::kFailed) {
      fault = {0, std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO)};
      return false;
    }
    if (got == InputLine::kTooLong) {
      fault = {number, "longer than " + std::to_string(kLongestInputLine) + " bytes"};
      return false;
    }
    // The 1 is the line feed added below: with `largest` 10, a first line of 9 characters fits and
    // one of 10 does not.
    if (text.size() + length + 1 > largest) {
      fault = {0, "larger than " + std::to_string(largest) + " bytes, more than any such file of the program"};
      return false;
    }
    text.append(line.data(), length);
    text += '\n';
  }
}

bool ReadInputFile(const char* path, std::size_t largest, std::string& text, InputFault& fault) {
  const char* refused = nullptr;
  std::FILE* in = OpenInput(path, refused);
  if (in == nullptr) {
    // `refused` is null only when open itself failed, so errno still holds its reason.
    fault = {0, refused == nullptr ? std::string("cannot be opened: ") + std::strerror(errno)
                                   : std::string("cannot be read: ") + refused};
    return false;
  }
  const bool read = ReadInputStream(in, largest, text, fault);
  std::fclose(in);
  return read;
}

// Gives the fewest digits that read back as the same double, such as "0.1". to_chars writes no
// NUL, so its end pointer sets the length.
std::string Shortest(double v) {
  char text[40];
  const auto written = std::to_chars(text, text + sizeof text, v);
  return std::string(text, written.ptr);
}

}  // namespace twocountry
