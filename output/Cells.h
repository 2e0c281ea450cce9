// Cells of the result files, the line they are assembled into, and the
// notices around each file.
//
// A number is the fixed-point text with 12 decimals that the standard
// library's "%.12f" writes (the exact value rounded to 12 decimals, a tie to
// the even last digit), right-justified in its field; when that text is
// longer than the field, the field is filled with asterisks.  As in the
// library's text, a negative value that rounds to zero keeps its minus sign
// (-0.000000000000): the sign still says from which side the value came.
// Not-a-number and the infinities are written right-justified as NaN,
// Infinity and -Infinity, so that a spreadsheet shows a text, never a number
// that was not computed.
#pragma once

#include <string>
#include <string_view>

#include "model/Params.h"

namespace twocountry {

constexpr int kCoeffField = 15;   // number field of the coefficient file
constexpr int kResultField = 18;  // number field of the results file
constexpr int kNameField = 9;     // name field of the results file

// Room of the line: the results file's longest line, a row of the allocation
// tables with six number cells per country at the most countries.
constexpr int kLineCapacity = 6 * kMaxCountries * (kResultField + 2);

// The number field of `value`, its `width` characters (width <= kResultField)
// at `field`.
void NumberField(double value, int width, char* field);

// Appending to the line being assembled.
void AppendText(std::string_view text);     // unchanged
void AppendField(double value, int width);  // the number field alone (width <= kResultField)
void AppendCell(double value, int width);   // the number field, a blank and a comma
void AppendNameCell(const char* name);      // the name cut or padded to 9, a blank and a comma

// Hands the assembled line to the result channel, which adds the line feed,
// and starts an empty one.  With nothing appended this is an empty line.
void EndResultLine();

// A result file NAME.csv on the channel: the notice to close it elsewhere,
// then the file opened; and, once all its lines are written, the file
// completed (a full disk ends the run here), then the notice that it was
// written.  Each notice stands between three empty console records on
// either side.  A file with cells that are not finite numbers is followed by
// a record that names it and counts them.
void BeginResultFile(std::string_view name);
void FinishResultFile(std::string_view name);

// The directory the result files go to: "" (the default) is the working
// directory.  The notices name the files alone.
void SetResultDirectory(std::string_view directory);
// `file` in that directory.
std::string ResultPath(std::string_view file);
// The file `file` in that directory holding `text` (a final newline is the
// channel's), written whole through the result channel, complete once this
// returns; no notice.
void WriteWholeResultFile(std::string_view file, std::string_view text);

}  // namespace twocountry
