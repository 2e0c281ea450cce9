// Counts of the console records by kind and of the pauses, taken where the
// bytes reach standard output.  Fixed storage only: records are counted in the
// middle of the computation.
#include <cstring>

#include "runtime/Console.h"
#include "runtime/ConsoleDetail.h"

namespace twocountry {

namespace console_detail {

namespace {

constexpr int kKindLength = 120;  // longer leading texts are cut (and count as the same kind)
constexpr int kLastLength = 256;

struct Kind {
  char text[kKindLength];
  int length;
  long count;
};
Kind kinds[kRecordKinds];
int kindCount = 0;
long otherKinds = 0;  // records of kinds beyond the table's room
long pauses = 0;
char lastRecord[kLastLength];
int lastLength = 0;

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Whether a number field of a record starts at `at`: a digit, a sign or a
// point before a digit, or the texts of the values that are not numbers.
bool NumberStarts(const char* at, const char* end) {
  const std::size_t left = static_cast<std::size_t>(end - at);
  if (IsDigit(at[0])) return true;
  if ((at[0] == '-' || at[0] == '+' || at[0] == '.') && left > 1 && IsDigit(at[1])) return true;
  for (const char* word : {"NaN", "Infinity", "-Infinity"}) {
    const std::size_t size = std::strlen(word);
    if (left >= size && std::memcmp(at, word, size) == 0) return true;
  }
  return false;
}

// One line without its line feed: the record's leading blank, then its items.
void CountLine(const char* line, const char* end) {
  if (line < end && *line == ' ') ++line;
  const char* kindEnd = line;
  for (const char* at = line; at < end; ++at) {
    if (*at != ' ' && (at == line || at[-1] == ' ') && NumberStarts(at, end)) break;
    kindEnd = at + 1;
  }
  while (kindEnd > line && kindEnd[-1] == ' ') --kindEnd;
  if (kindEnd == line) return;
  lastLength = static_cast<int>(end - line < kLastLength ? end - line : kLastLength);
  std::memcpy(lastRecord, line, static_cast<std::size_t>(lastLength));
  const int length = static_cast<int>(kindEnd - line < kKindLength ? kindEnd - line : kKindLength);
  for (int k = 0; k < kindCount; ++k) {
    if (kinds[k].length == length && std::memcmp(kinds[k].text, line, static_cast<std::size_t>(length)) == 0) {
      ++kinds[k].count;
      return;
    }
  }
  if (kindCount == kRecordKinds) {
    ++otherKinds;
    return;
  }
  Kind& kind = kinds[kindCount++];
  std::memcpy(kind.text, line, static_cast<std::size_t>(length));
  kind.length = length;
  kind.count = 1;
}

}  // namespace

void CountRecords(const char* data, std::size_t size) {
  const char* end = data + size;
  for (const char* line = data; line < end;) {
    const char* feed = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    const char* lineEnd = feed != nullptr ? feed : end;
    CountLine(line, lineEnd);
    line = lineEnd + 1;
  }
}

void CountPause() { ++pauses; }

}  // namespace console_detail

std::string_view LastRecord() {
  return {console_detail::lastRecord, static_cast<std::size_t>(console_detail::lastLength)};
}

int RecordKindCount() { return console_detail::kindCount + (console_detail::otherKinds > 0 ? 1 : 0); }

RecordKind RecordKindAt(int n) {
  if (n > console_detail::kindCount) return {"", console_detail::otherKinds};
  const console_detail::Kind& kind = console_detail::kinds[n - 1];
  return {std::string_view(kind.text, static_cast<std::size_t>(kind.length)), kind.count};
}

long PauseCount() { return console_detail::pauses; }

}  // namespace twocountry
