// Reading the program's inputs: the initial guess, the parameter file, and an
// earlier run's coefficient file and record for a warm start.  One bounded,
// strict reader for all of them: only a regular file, or a stream that has
// data to read (never a FIFO that waits for a writer that may never come);
// lines of at most 64 KiB, whole files of at most 1 MiB; numbers converted
// strictly.  Memory stays bounded whatever a path leads to (a link to
// /dev/zero, a line of a gigabyte of blanks) and no read waits for ever on a
// file that has nothing to give.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace twocountry {

// The longest line read: a line of any input holds a few numbers or a key,
// so a longer one belongs to none of them.
constexpr int kLongestInputLine = 65536;

// The largest whole input read into memory: the parameter file has some
// 1.5 KB, a coefficient file 9 KB, a run record 7 KB.
constexpr std::size_t kLargestInput = std::size_t{1} << 20;

// Opens `path` for reading without waiting: a regular file, or a stream that
// has data to read now (a FIFO with no writer has none).  From then on reads
// wait for data as usual.  Null when it cannot: with `refused` null and errno
// set when open() itself failed (no such file, no permission, a loop of
// links); with `refused` saying why what was opened is no input (a
// directory, nothing to read) otherwise.
std::FILE* OpenInput(const char* path, const char*& refused);

enum class InputLine { kRead, kEnd, kFailed, kTooLong };

// The next line of `in` into `line` (room for kLongestInputLine bytes)
// without its line feed; a last line may lack one.  kEnd at the end of the
// input; kTooLong past kLongestInputLine bytes; kFailed at a read error,
// with errno set, even after part of a line (that line is incomplete and must
// not be used).
InputLine ReadInputLine(std::FILE* in, char* line, int& length);

// What separates the numbers of a line: blanks, tabs, commas, and the
// carriage return of a file saved with CRLF.
bool IsInputSeparator(char ch);

// The next field of line[pos, length): [start, end) past the separators, or
// false when only separators are left.
bool NextInputField(const char* line, int length, int pos, int& start, int& end);

enum class InputNumber { kValue, kMalformed, kOutOfRange };

// A decimal number as people and spreadsheets write it, the whole of
// token[0, length): sign, digits with an optional point, an optional exponent
// with E or D (the Fortran double form), of any length.  Never NaN, an
// infinity or a hexadecimal number; kOutOfRange beyond what a double holds
// (overflow, or underflow below the subnormals).  The token is restored
// before returning.
InputNumber ParseInputNumber(char* token, int length, double& value);

// The shortest decimal text that reads back as v, for messages that quote a
// number and for files that hold one exactly.
std::string Shortest(double v);

// The start of a field for a message, at most 40 bytes, with unprintable
// bytes as '?' so that a damaged file cannot send control sequences to the
// terminal.
void QuoteInputField(const char* field, int length, char (&out)[41]);

// Why a whole input could not be read: the line it is about (0 for the file
// as a whole) and what is wrong, a phrase such as "cannot be opened: No such
// file or directory" or "longer than 65536 bytes".
struct InputFault {
  long line = 0;
  std::string why;
};

// Reads all of `in` into `text` (a line feed after every line, the last
// one's included), at most `largest` bytes of it.  False with `fault` when a
// line is too long, the input is larger, or a read fails.
bool ReadInputStream(std::FILE* in, std::size_t largest, std::string& text, InputFault& fault);

// OpenInput and ReadInputStream on `path`.
bool ReadInputFile(const char* path, std::size_t largest, std::string& text, InputFault& fault);

}  // namespace twocountry
