// What a language run time gives the program: console records, the operator
// pause, the end of the run, the process CPU clock and the channel on which the
// result files are written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/Array.h"

namespace twocountry {

// ---------------------------------------------------------------------------
// Console records.  One call of Say writes one line on standard output: a
// leading blank, then the items in order with no separators of their own.
//   text           written unchanged;
//   double         right-justified in 24 characters, 15 significant digits:
//                  fixed-point when 0.1 <= |v| < 1e15 after rounding (and for 0),
//                  otherwise exponent form d.ddddddddddddddE+ddd;
//   int (32 bits)  right-justified in 12 characters;
//   Array<int, N>  its elements in order, each as an int;
//   Vec<const int> the same.
// A record is on standard output when Say returns; a console that cannot be
// written ends the run with a message on standard error and status
// kExitConsoleError.
// ---------------------------------------------------------------------------
constexpr int kRealField = 24;
constexpr int kIntegerField = 12;

// The field of one double: exactly kRealField characters plus a terminating NUL.
void FormatReal(double value, char (&field)[kRealField + 1]);
// The field of one integer: exactly kIntegerField characters plus a NUL.
void FormatInteger(int value, char (&field)[kIntegerField + 1]);

// A record being assembled in fixed storage; End writes it with its newline.
class Record {
 public:
  Record();
  void Text(std::string_view text);
  void Real(double value);
  void Integer(int value);
  void End();

 private:
  static constexpr int kCapacity = 1024;
  char line_[kCapacity];
  int length_;
};

inline void AddItem(Record& record, std::string_view text) { record.Text(text); }
inline void AddItem(Record& record, double value) { record.Real(value); }
inline void AddItem(Record& record, int value) { record.Integer(value); }
template <int N>
void AddItem(Record& record, const Array<int, N>& values) {
  for (int i = 1; i <= N; ++i) record.Integer(values(i));
}
inline void AddItem(Record& record, Vec<const int> values) {
  for (int i = 1; i <= values.size(); ++i) record.Integer(values(i));
}

template <typename... Items>
void Say(const Items&... items) {
  Record record;
  (AddItem(record, items), ...);
  record.End();
}

// Records whose text begins with one of `texts` are counted like any record
// as they reach standard output, but not written: a quiet console shows a
// count of them instead.  TakeFoldedRecords gives the number folded since it
// was last called, and restarts it.  The texts must outlive the run.
void FoldRecords(std::vector<std::string_view> texts);
long TakeFoldedRecords();

// Records, pauses and library reports of the calling thread so far.  A
// computation that leaves the count unchanged showed nothing, so its result
// may stand in for computing it again; one that changed it must be repeated
// where it would run, for its reports to appear there too.
unsigned long ReportsSoFar();
void CountReport();

// ---------------------------------------------------------------------------
// The operator pause after a diagnostic.  Banner and prompt "PAUSE prompt> ";
// with standard input neither a terminal nor a socket the program prints how
// to release it with signal 15 and waits for a signal; otherwise it reads one
// answer: empty or a leading part of CONTINUE (any case, blanks around) goes
// on, anything else or the end of input ends the run with status 0.
// ---------------------------------------------------------------------------
void Pause();

// Tests and the Python module replace the operator by a function of their
// own (nullptr restores the operator).  The program itself never calls this.
using PauseHandler = void (*)();
void SetPauseHandler(PauseHandler handler);

// What the program does when the operator ends the run at a pause, before
// the run ends with status 0 (nullptr: nothing more).
using OperatorEndHandler = void (*)();
void SetOperatorEndHandler(OperatorEndHandler handler);

// What a pause does in a run without an operator to ask:
//   kPause     asks the operator (or waits for signal 15), as above;
//   kContinue  goes on at once, as an operator answering CONTINUE would;
//   kStop      ends the run with a message naming the last record written
//              (the diagnostic) on standard error, status kExitStopped.
enum class DiagnosticAction { kPause, kContinue, kStop };
void SetDiagnosticAction(DiagnosticAction action);

// ---------------------------------------------------------------------------
// Counts of what reached standard output: console records by kind, the kind
// being the record's leading text up to its first number (records of numbers
// alone have none and are not counted), and the pauses met.
// ---------------------------------------------------------------------------
struct RecordKind {
  std::string_view text;
  long count;
};
constexpr int kRecordKinds = 64;  // kinds beyond this many are counted together, as the kind ""
int RecordKindCount();            // kinds seen
RecordKind RecordKindAt(int n);   // n = 1..RecordKindCount(), in order of first appearance
long PauseCount();
// The last record with a leading text, without its leading blank: at a
// pause, the diagnostic it is about.
std::string_view LastRecord();

// ---------------------------------------------------------------------------
// Start of the run, called first by the program's entry: descriptors 0, 1 and
// 2 that are closed are opened on /dev/null, so that no file opened later
// takes the place of a standard stream; a file-size limit makes writes fail
// (reported like any failed write) instead of killing the process.
// ---------------------------------------------------------------------------
void StartRun();

// ---------------------------------------------------------------------------
// End of the run, then exit with `status`.  With status 0 the open result file
// is completed and the run's result files take their names; with any other
// status every one of them is dropped, so that a run that failed replaces no
// result file and never leaves one that looks complete.
// ---------------------------------------------------------------------------
[[noreturn]] void EndRun(int status);

// Exit statuses of runs that could not finish.
constexpr int kExitFileError = 2;     // a file could not be read or written
constexpr int kExitLibraryError = 3;  // the numerical library met a fatal error
constexpr int kExitStopped = 4;       // stopped at a diagnostic (DiagnosticAction::kStop)
constexpr int kExitDivergence = 5;    // the precise time iteration diverges from the guess
constexpr int kExitConsoleError = 6;  // standard output could not be written
constexpr int kExitThreadStart = 7;   // the threads of the run could not be started

// One message on standard error, then EndRun(status).
[[noreturn]] void Fatal(std::string_view message, int status);

// ---------------------------------------------------------------------------
// Processor time of the whole process (user + system, all threads), in
// seconds; and wall-clock seconds from a fixed moment (monotonic), whose
// differences time a run as its user waits for it.
// ---------------------------------------------------------------------------
double CpuSeconds();
double WallSeconds();

// ---------------------------------------------------------------------------
// The single output channel of the result files.  The files a run writes are
// one set: they take their names together as the run ends, so that a run
// that fails or stops on the way replaces none of them.  A file is written
// under a fresh temporary name of its own, created exclusively in the
// directory of the file, and completed there (written, flushed and synced);
// once the run is over every name is checked again, and then each completed
// file is renamed to its name, one after the other.
//   A name that is a symbolic link writes the file the link leads to, where
// the kernel's rule for links in sticky world-writable directories would
// follow each link on the way (the link belongs to the user running the
// program or to the owner of its directory), and only when that file exists:
// no result file is created through a link.  An existing file must be a
// regular file this process may write, and its replacement keeps its mode
// (and its owner and group where the process may set them).
//   Any failure to check, open, write, complete or rename ends the run with a
// message naming the path that failed and why, and status kExitFileError;
// only the temporary files this run created are removed.
// ---------------------------------------------------------------------------
// Before anything is computed: `name` can take a result file (what opening it
// would check, and a new file can be made in its directory).
void CheckResultFile(std::string_view name);
// Opening a file completes the one open before.
void OpenResultFile(std::string_view name);
void WriteResultLine(std::string_view line);  // the line and its line feed
// The open file holds all its lines, on disk under its temporary name, so
// that a notice saying it was written is true from then on; no line may
// follow.  No effect when no file is open.
void CompleteResultFile();
// Every completed file takes its name (EndRun(0) does this).
void CommitResultFiles();
// Every file not yet under its name is removed, the open one too.
void DropResultFiles();
// The names of the files completed so far, in order.
const std::vector<std::string>& CompletedResultFiles();

}  // namespace twocountry
