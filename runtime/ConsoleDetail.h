// What the parts of the console layer share among themselves.
#pragma once

#include <cstddef>
#include <string_view>

namespace twocountry::console_detail {

// Whether the last character written on standard output ended a line; the
// pause needs it to start its banner on a line of its own.
extern bool lineOpen;

// Console records on standard output, counted by kind (RecordCounts.cpp).
void WriteStdout(const char* data, std::size_t size);
// Standard output without counting: the pause's own banner, prompt and hint.
void WriteStdoutUncounted(const char* data, std::size_t size);

void CountRecords(const char* data, std::size_t size);
void CountPause();
// The last record with a leading text, without its leading blank.
std::string_view LastRecord();

}  // namespace twocountry::console_detail
