// The initial guess: next-period capital and consumption of every country at
// the grid points, read from "initguess2.csv" in the working directory or
// from a file the user names.
#pragma once

#include <cstddef>
#include <cstdio>

#include "approximation/SparseGrid.h"

namespace twocountry {

constexpr const char* kGuessFile = "initguess2.csv";

// The records of a guess for the grid in use: one per point and country, the
// points in the grid's guess order, the country fastest (82 at level 2 for
// two countries).
int GuessRecordCount();
// The grid point and country of record r.
int GuessRecordPoint(int r);
int GuessRecordCountry(int r);

// Reads records.columns() guess records from `in`: record r is a pair
// (next-period capital, consumption), records(1, r) and records(2, r).  Free format: numbers are
// separated by commas and/or blanks; each record starts on a new line, takes
// the first two numbers from there on (a line with fewer lets it go on with
// the next line) and ignores the rest of the line where its second number
// stands.  Blank lines are skipped; text after the last record is ignored,
// unless a line of it starts with a number: a guess of more records (one of
// another number of countries or another level) is refused.
// Numbers may be of any length; a line longer than 64 KiB is no guess.
// Returns false, with a message naming `fileName` and the line, when a number
// is malformed or out of the range of doubles, a line is too long, or the
// input ends (or fails) too early.  Memory is fixed, whatever `in` holds.
bool ReadGuessRecords(std::FILE* in, const char* fileName, Table<double>& records, char* message, int messageSize);

// Who sees the bytes of the guess file as they are read: `size` bytes at
// `bytes`, with the context given to PolicyInitial.
using GuessBytes = void (*)(const unsigned char* bytes, std::size_t size, void* context);

// Opens the guess file `path`, reads it and fills the grid values of capital
// and consumption (labour starts at lss everywhere).  The file is read to its
// end, text after the records too, and every byte read is handed to `seen`
// once, in order (a caller hashes them so, whatever the file is: a pipe is
// read only once).  A file that cannot be opened or read ends the run with
// the message and status kExitFileError, and so does one that is neither a
// regular file nor a stream with data to read (a FIFO with no writer),
// rather than waiting, and one that holds more than 16 MiB.
void PolicyInitial(const char* path = kGuessFile, GuessBytes seen = nullptr, void* context = nullptr);

}  // namespace twocountry
