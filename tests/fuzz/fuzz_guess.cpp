// libFuzzer target of the initial-guess reader, ReadGuessRecords.
//
// The build adds AddressSanitizer, UndefinedBehaviorSanitizer and (without
// NDEBUG) the index checks of Array, so a bad access or undefined operation
// anywhere in the reader ends the run.  Beyond that, every input is read four
// ways and each outcome is checked against what the reader promises:
//
//  1. From memory (fmemopen), as the program reads its file, against a second,
//     independent reading of the same format (Expect, below): the same
//     acceptance with bit-identical values, or the same rejection: the same
//     line, record and quoted field for a field that is not a number or is
//     out of range, the same line for a line too long, the same record count
//     for an early end.  Every rejection leaves one complete
//     message in the program's 512-byte buffer that starts "Error: ", names
//     the file in quotes and holds printable characters only, whatever the
//     input's bytes.  Every acceptance has filled all 164 values (they start
//     as NaN) with finite numbers.
//  2. Through a stream that hands the bytes over a few at a time: the same
//     outcome, the same message, bit-identical values.
//  3. Into a message buffer of 1..96 bytes: NUL-terminated inside it, the
//     leading part of the message of 1, nothing written past it.
//  4. Through a stream that fails with EIO at some byte: never an acceptance
//     with values other than those of 1.  A rejection is either the read error
//     naming the file or, when the reader stopped before the failing byte, the
//     rejection of 1.
//
// The stream parameters (chunk size, buffer size, failing byte) come from a
// hash of the input, so any input replays exactly.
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
#include "approximation/PolicyInitial.h"

namespace {

// The records of a guess of the default grid: 41 points of 2 countries.
constexpr int kRecords = 82;
const std::string kOfAll = " of " + std::to_string(kRecords);

// Record r's pair (next-period capital, consumption) in column r, every
// value NaN until it is read.
struct Records : twocountry::Table<double> {
  Records() : Table(2, kRecords) { std::fill(data(), data() + 2 * kRecords, std::nan("")); }
};

constexpr const char* kFileName = "initguess2.csv";
constexpr int kMessageSize = 512;  // the buffer of PolicyInitial

[[noreturn]] void Fail(const char* what, const std::string& message) {
  std::fprintf(stderr, "fuzz_guess: %s\n  message: \"%s\"\n", what, message.c_str());
  std::abort();
}

void Check(bool condition, const char* what, const std::string& message = "") {
  if (!condition) Fail(what, message);
}

// ---------------------------------------------------------------------------
// The format, read a second way: whole lines of a string, tokens split on the
// separators, numbers matched by a regular expression.  Line 1 may start with
// a byte-order mark.  A record takes the next two numbers from the start of a
// line on and leaves the rest of the line where its second one stands.  A
// line has at most 65536 bytes besides its line feed; a number of any length
// converts to a finite double or is out of range.
// ---------------------------------------------------------------------------
struct Expected {
  enum Kind { kAccepted, kNotANumber, kOutOfRange, kTooLong, kEnded, kFurtherRecord } kind = kAccepted;
  long line = 0;     // kNotANumber, kOutOfRange, kTooLong, kFurtherRecord: the line of the field or the line
  int record = 0;    // the record the field or line was for; kEnded: the records complete
  std::string field; // kNotANumber, kOutOfRange: the field as the message quotes it
  Records records;
};

constexpr std::size_t kLongestLine = 65536;

Expected::Kind Convert(std::string_view token, double& value) {
  static const std::regex number("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eEdD][+-]?[0-9]+)?");
  // The pattern is matched on the token's shape, each run of digits cut to
  // one, so that a number of any length needs no deep recursion of the
  // matcher; the conversion takes the whole token.
  std::string shape;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (!(i > 0 && token[i] >= '0' && token[i] <= '9' && token[i - 1] >= '0' && token[i - 1] <= '9')) shape += token[i];
  }
  if (!std::regex_match(shape, number)) return Expected::kNotANumber;
  std::string text(token);
  std::replace_if(text.begin(), text.end(), [](char ch) { return ch == 'd' || ch == 'D'; }, 'e');
  const char* first = text.c_str() + (text[0] == '+' ? 1 : 0);
  const char* last = text.c_str() + text.size();
  const auto result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) return Expected::kOutOfRange;
  return result.ec == std::errc() && result.ptr == last && std::isfinite(value) ? Expected::kAccepted
                                                                                 : Expected::kNotANumber;
}

std::string Quoted(std::string_view field) {
  std::string out(field.substr(0, 40));
  for (char& ch : out) {
    if (ch < 0x20 || ch >= 0x7f) ch = '?';
  }
  return out;
}

Expected Expect(std::string_view text) {
  Expected e;
  std::size_t next = 0;  // start of the next line
  long line = 0;
  int have = 0;  // numbers of the current record read so far
  while (e.record < kRecords) {
    if (next >= text.size()) {
      e.kind = Expected::kEnded;
      return e;
    }
    const std::size_t newline = text.find('\n', next);
    std::string_view rest = text.substr(next, newline == std::string_view::npos ? std::string_view::npos : newline - next);
    next = newline == std::string_view::npos ? text.size() : newline + 1;
    ++line;
    if (rest.size() > kLongestLine) {
      e.kind = Expected::kTooLong;
      e.line = line;
      ++e.record;
      return e;
    }
    if (line == 1 && rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    while (!rest.empty()) {
      const std::size_t start = rest.find_first_not_of(" ,\t\r");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const std::string_view token = rest.substr(0, rest.find_first_of(" ,\t\r"));
      rest.remove_prefix(token.size());
      double value;
      const Expected::Kind kind = Convert(token, value);
      if (kind != Expected::kAccepted) {
        e.kind = kind;
        e.line = line;
        ++e.record;
        e.field = Quoted(token);
        return e;
      }
      e.records(++have, e.record + 1) = value;
      if (have == 2) {
        have = 0;
        ++e.record;
        break;
      }
    }
  }
  // After the last record's line, a line that starts with a number would be
  // a further record (a guess of more countries or another grid); a line too
  // long to read is text, and so is the rest.
  while (next < text.size()) {
    const std::size_t newline = text.find('\n', next);
    const std::string_view rest =
        text.substr(next, newline == std::string_view::npos ? std::string_view::npos : newline - next);
    next = newline == std::string_view::npos ? text.size() : newline + 1;
    ++line;
    if (rest.size() > kLongestLine) return e;
    const std::size_t start = rest.find_first_not_of(" ,\t\r");
    if (start == std::string_view::npos) continue;
    const std::string_view token = rest.substr(start, rest.find_first_of(" ,\t\r", start) - start);
    double value;
    if (Convert(token, value) == Expected::kAccepted) {
      e.kind = Expected::kFurtherRecord;
      e.line = line;
      return e;
    }
  }
  return e;
}

// ---------------------------------------------------------------------------
// Reading through the reader.
// ---------------------------------------------------------------------------


struct Outcome {
  bool ok;
  std::string message;
  Records records;
};

// Reads `in` (closed here) with a message buffer of `messageSize` bytes at
// the start of a larger one, and checks the buffer: NUL-terminated within
// messageSize after a rejection, untouched beyond it.
Outcome Read(std::FILE* in, int messageSize) {
  if (in == nullptr) Fail("cannot open the input stream", std::strerror(errno));
  constexpr int kGuard = 64;
  std::vector<char> buffer(messageSize + kGuard, '#');
  Outcome out;
  out.ok = twocountry::ReadGuessRecords(in, kFileName, out.records, buffer.data(), messageSize);
  std::fclose(in);
  const std::string written(buffer.data(), messageSize);
  Check(std::all_of(buffer.begin() + messageSize, buffer.end(), [](char ch) { return ch == '#'; }),
        "the reader wrote past the message buffer", written);
  if (!out.ok) {
    Check(std::memchr(buffer.data(), '\0', messageSize) != nullptr,
          "the message is not NUL-terminated within its buffer", written);
    out.message = buffer.data();
  }
  return out;
}

bool SameValues(const Records& a, const Records& b) {
  return std::memcmp(a.data(), b.data(), sizeof(double) * 2 * kRecords) == 0;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kNamed = std::string("\"") + kFileName + "\"";
const std::string kReadError = "Error: cannot read the initial-guess file " + kNamed + ": " + std::strerror(EIO);

// What every rejection message is, whatever the input.
void CheckMessage(const std::string& message) {
  Check(!message.empty(), "a rejection without a message");
  Check(message.size() < kMessageSize - 1, "the message does not fit the program's buffer", message);
  Check(message.rfind("Error: ", 0) == 0, "the message does not start with \"Error: \"", message);
  Check(Contains(message, kNamed), "the message does not name the file", message);
  Check(std::all_of(message.begin(), message.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; }),
        "an unprintable character in the message", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // fmemopen wants a buffer of its own and at least one byte of it.
  std::vector<char> copy(data, data + size);
  copy.push_back('\0');
  const std::uint64_t h = Hash(data, size);

  // 1. From memory, in one piece, against the second reading.
  const Outcome whole = Read(fmemopen(copy.data(), size, "r"), kMessageSize);
  const Expected expected = Expect(std::string_view(copy.data(), size));
  if (whole.ok) {
    Check(expected.kind == Expected::kAccepted, "accepted a file the format does not allow");
    for (int r = 1; r <= kRecords; ++r) {
      Check(std::isfinite(whole.records(1, r)) && std::isfinite(whole.records(2, r)),
            "an accepted value is missing or not finite", "record " + std::to_string(r));
    }
    Check(SameValues(whole.records, expected.records), "accepted values differ from the file's");
  } else {
    CheckMessage(whole.message);
    switch (expected.kind) {
      case Expected::kAccepted:
        Fail("rejected a file the format allows", whole.message);
      case Expected::kNotANumber:
        Check(Contains(whole.message, kNamed + ", line " + std::to_string(expected.line) + ": \"" + expected.field +
                                          "\" is not a number (record " + std::to_string(expected.record) + kOfAll + ")"),
              "not the rejection of the field, its line and record", whole.message);
        break;
      case Expected::kOutOfRange:
        Check(Contains(whole.message, kNamed + ", line " + std::to_string(expected.line) + ": \"" + expected.field +
                                          "\" is out of the range of double-precision numbers (record " +
                                          std::to_string(expected.record) + kOfAll + ")"),
              "not the rejection of the field out of range, its line and record", whole.message);
        break;
      case Expected::kTooLong:
        Check(Contains(whole.message, kNamed + ", line " + std::to_string(expected.line) + ": longer than 65536 bytes"),
              "not the rejection of the line too long", whole.message);
        break;
      case Expected::kEnded:
        Check(Contains(whole.message, kNamed + " ends after " + std::to_string(expected.record) + " of its " + std::to_string(kRecords) + " records"),
              "not the rejection of an early end after so many records", whole.message);
        break;
      case Expected::kFurtherRecord:
        Check(Contains(whole.message, kNamed + ", line " + std::to_string(expected.line) + ": a number after its " +
                                          std::to_string(kRecords) + " records"),
              "not the rejection of a number after the last record", whole.message);
        break;
    }
  }

  // 2. A few bytes at a time.
  Source pieces{data, size, 0, 1 + h % 7, -1};
  const Outcome chunked = Read(OpenSource(pieces), kMessageSize);
  Check(chunked.ok == whole.ok && chunked.message == whole.message, "short reads change the outcome",
        chunked.message);
  if (whole.ok) Check(SameValues(chunked.records, whole.records), "short reads change the values");

  // 3. A small message buffer.
  if (!whole.ok) {
    const int small = 1 + static_cast<int>((h >> 8) % 96);
    const Outcome cut = Read(fmemopen(copy.data(), size, "r"), small);
    Check(!cut.ok, "the size of the message buffer changes the outcome", cut.message);
    Check(cut.message == whole.message.substr(0, small - 1), "a small buffer does not hold the leading part of the message",
          cut.message);
  }

  // 4. A read error at some byte.
  if (size > 0) {
    Source failing{data, size, 0, 1 + (h >> 24) % 4096, static_cast<long>((h >> 32) % size)};
    const Outcome broken = Read(OpenSource(failing), kMessageSize);
    if (broken.ok) {
      Check(whole.ok && SameValues(broken.records, whole.records), "a read error accepted as a good file");
    } else {
      CheckMessage(broken.message);
      Check(broken.message == kReadError || (!whole.ok && broken.message == whole.message),
            "a read error reported as something else", broken.message);
    }
  }
  return 0;
}
