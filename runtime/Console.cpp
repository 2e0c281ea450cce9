// Console records, the end of the run and the CPU clock.  Everything here may
// run in the middle of the computation, so it works in fixed buffers only.
#include "runtime/Console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "runtime/ConsoleDetail.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace console_detail {

bool lineOpen = false;

// Every byte of the console reaches standard output here, unbuffered, so that
// a record is out when the call returns and a failed write is known at once.
// A console that cannot be written ends the run: its records are the only
// report of what the run did.  A closed pipe ends it by SIGPIPE, as any
// program in a pipeline ends.
void WriteStdoutUncounted(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(STDOUT_FILENO, data + done, size - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno == EAGAIN) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};  // a non-blocking descriptor left to us
      poll(&ready, 1, -1);
    } else if (wrote < 0 && errno != EINTR) {
      char message[160];
      std::snprintf(message, sizeof message, "Error: cannot write the console records to standard output: %s",
                    std::strerror(errno));
      Fatal(message, kExitConsoleError);
    }
  }
  if (size > 0) lineOpen = data[size - 1] != '\n';
}

namespace {

std::vector<std::string_view> folded;  // the texts of the records folded
long foldedCount = 0;

// Whether `data`, one record with its leading blank, is of a folded kind.
bool IsFolded(const char* data, std::size_t size) {
  const std::string_view text = size > 0 ? std::string_view(data + 1, size - 1) : std::string_view();
  for (const std::string_view kind : folded) {
    if (text.substr(0, kind.size()) == kind) return true;
  }
  return false;
}

}  // namespace

void WriteStdout(const char* data, std::size_t size) {
  CountRecords(data, size);
  if (!folded.empty() && IsFolded(data, size)) {
    ++foldedCount;
    return;
  }
  WriteStdoutUncounted(data, size);
}

}  // namespace console_detail

void FoldRecords(std::vector<std::string_view> texts) { console_detail::folded = std::move(texts); }

long TakeFoldedRecords() {
  const long count = console_detail::foldedCount;
  console_detail::foldedCount = 0;
  return count;
}

namespace {

thread_local unsigned long reports = 0;

void RightJustify(const char* text, char (&field)[kRealField + 1]) {
  const std::size_t size = std::strlen(text);
  const std::size_t pad = size < kRealField ? kRealField - size : 0;
  std::memset(field, ' ', pad);
  std::memcpy(field + pad, text, kRealField - pad);
  field[kRealField] = '\0';
}

}  // namespace

void FormatReal(double value, char (&field)[kRealField + 1]) {
  char text[64];
  if (std::isnan(value)) {
    std::snprintf(text, sizeof text, "NaN");
  } else if (std::isinf(value)) {
    std::snprintf(text, sizeof text, "%s", value < 0 ? "-Infinity" : "Infinity");
  } else if (value == 0.0) {
    // Negative zero prints as zero: a sign on nothing only confuses a reader.
    std::snprintf(text, sizeof text, "0.00000000000000");
  } else {
    // Round to 15 significant digits first: the exponent after rounding picks
    // the form, so 9.999999999999999e14 goes to exponent form as 1E+015.
    char scientific[40];
    std::snprintf(scientific, sizeof scientific, "%.14E", value);
    char* mark = std::strchr(scientific, 'E');
    const int exponent = std::atoi(mark + 1);
    if (exponent >= -1 && exponent <= 14) {
      // The same digit place as the rounding above, so both agree; '#' keeps
      // the point of a value with no decimals ("123456789012345.").
      std::snprintf(text, sizeof text, "%#.*f", 14 - exponent, value);
    } else {
      *mark = '\0';
      std::snprintf(text, sizeof text, "%sE%c%03d", scientific, exponent < 0 ? '-' : '+',
                    exponent < 0 ? -exponent : exponent);
    }
  }
  RightJustify(text, field);
}

void FormatInteger(int value, char (&field)[kIntegerField + 1]) {
  std::snprintf(field, sizeof field, "%*d", kIntegerField, value);
}

// One place is kept for the line feed, so a cut record still ends its line.
Record::Record() : length_(1) { line_[0] = ' '; }

void Record::Text(std::string_view text) {
  const std::size_t room = static_cast<std::size_t>(kCapacity - 1 - length_);
  const std::size_t size = text.size() < room ? text.size() : room;
  std::memcpy(line_ + length_, text.data(), size);
  length_ += static_cast<int>(size);
}

void Record::Real(double value) {
  char field[kRealField + 1];
  FormatReal(value, field);
  Text(std::string_view(field, kRealField));
}

void Record::Integer(int value) {
  char field[kIntegerField + 1];
  FormatInteger(value, field);
  Text(std::string_view(field, kIntegerField));
}

void Record::End() {
  line_[length_] = '\n';
  CountReport();
  if (InHeldTask()) {
    HoldRecord(line_, length_ + 1);
  } else {
    console_detail::WriteStdout(line_, static_cast<std::size_t>(length_) + 1);
  }
  length_ = 1;
}

void CountReport() { ++reports; }
unsigned long ReportsSoFar() { return reports; }

namespace console_detail {

namespace {

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGXCPU};

// What the run created goes, then the signal does what it would have done
// (the handler was reset to the default as it was entered).
void EndBySignal(int number) {
  RemoveTemporaries();
  raise(number);
}

}  // namespace

void EndingSignals(sigset_t& set) {
  sigemptyset(&set);
  for (const int number : kEndingSignals) sigaddset(&set, number);
}

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  EndingSignals(ending);
  pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace console_detail

void StartRun() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is taken, so this one is filled.
    if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) std::_Exit(kExitFileError);
  }
  signal(SIGXFSZ, SIG_IGN);
  // A signal the run was started with ignored (nohup) stays ignored.
  struct sigaction ending {};
  ending.sa_handler = console_detail::EndBySignal;
  sigemptyset(&ending.sa_mask);
  ending.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (const int number : console_detail::kEndingSignals) {
    struct sigaction before {};
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaction(number, &ending, nullptr);
  }
}

void EndRun(int status) {
  if (status == 0) {
    CommitResultFiles();
  } else {
    DropResultFiles();
  }
  std::exit(status);
}

void Fatal(std::string_view message, int status) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  EndRun(status);
}

namespace {

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + 1.0e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

double CpuSeconds() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }
double WallSeconds() { return Seconds(CLOCK_MONOTONIC); }

}  // namespace twocountry
