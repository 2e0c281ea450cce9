// Tasks on OpenMP threads, with their console records held back and written
// in the serial order.  The only file that uses OpenMP; a build without it
// runs everything serially.
#include "runtime/Threads.h"

#include <signal.h>

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _OPENMP
#include <omp.h>
#include <pthread.h>
#endif

#include "runtime/Console.h"
#include "runtime/ConsoleDetail.h"

namespace twocountry {

namespace {

// The records of one task, each stored as its length and its bytes.  A store
// that overflows makes its task one to repeat serially.
constexpr int kMaxTasks = 1000;
constexpr int kHeldBytes = 2048;
struct Held {
  char bytes[kHeldBytes];
  int used;
  bool silent;  // no record, pause or library error
};
Held held[kMaxTasks + 1];  // 1 .. kMaxTasks for RunTasks, 0 for RunHeld

thread_local Held* current = nullptr;  // the store of the task this thread runs
std::atomic<bool> abandoned{false};    // a task must be repeated: the rest need not run

int threadCount = 0;  // 0: not set

void Reset(Held& h) {
  h.used = 0;
  h.silent = true;
}

#ifdef _OPENMP
// The signals that end the run are the main thread's: signal 15 releases a
// pause, which only the main thread waits in (a worker that took it would
// swallow it), and the others' handler removes the result channel's files,
// which only the main thread changes.
void BlockEndingSignals() {
  static thread_local bool blocked = false;
  if (blocked) return;
  sigset_t ending;
  console_detail::EndingSignals(ending);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  blocked = true;
}

void WriteHeld(const Held& h) {
  for (int at = 0; at < h.used;) {
    int size;
    std::memcpy(&size, h.bytes + at, sizeof size);
    at += static_cast<int>(sizeof size);
    console_detail::WriteStdout(h.bytes + at, static_cast<std::size_t>(size));
    at += size;
  }
}

}  // namespace

// The threading runtime starts its threads through here (the link wraps its
// calls of pthread_create): a thread that cannot be started, too many of them
// or too little memory for their stacks, ends the run as any failure does,
// with a message, the run's temporary files removed and status
// kExitThreadStart, where the runtime would exit with a status of its own.
extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                                     void* argument);
extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                                     void* argument) {
  const int error = __real_pthread_create(thread, attributes, start, argument);
  if (error != 0) {
    char message[160];
    std::snprintf(message, sizeof message, "Error: cannot start the %d threads of the run: %s (give fewer with --threads)",
                  ThreadCount(), std::strerror(error));
    Fatal(message, kExitThreadStart);
  }
  return 0;
}

namespace {

// Threads that wait for work sleep instead of spinning, unless the user asked
// for another policy: with spinning every idle thread burns a core through
// the serial parts of the run.  The runtime reads its environment once, at
// start, in a constructor that runs after this one (the library is linked
// statically, so both are constructors of the program itself).
__attribute__((constructor(101))) void WaitPassively() { setenv("OMP_WAIT_POLICY", "passive", 0); }
#endif

}  // namespace

void SetThreadCount(int n) {
  assert(n >= 1 && n <= kMaxThreads);
  threadCount = n;
}

int ThreadCount() {
  if (threadCount > 0) return threadCount;
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

bool InHeldTask() { return current != nullptr; }

void HoldRecord(const char* data, int size) {
  Held& h = *current;
  h.silent = false;
  if (h.used + static_cast<int>(sizeof size) + size > kHeldBytes) {
    NeedSerialRun();
    return;
  }
  std::memcpy(h.bytes + h.used, &size, sizeof size);
  h.used += static_cast<int>(sizeof size);
  std::memcpy(h.bytes + h.used, data, static_cast<std::size_t>(size));
  h.used += size;
}

void NeedSerialRun() {
  current->silent = false;
  abandoned.store(true, std::memory_order_relaxed);
}

bool RunTasks(int count, Task task, void* context) {
  const int threads = ThreadCount();
  if (threads <= 1 || count <= 1 || count > kMaxTasks || InHeldTask()) return false;
#ifdef _OPENMP
  for (int i = 1; i <= count; ++i) Reset(held[i]);
  abandoned.store(false, std::memory_order_relaxed);
#pragma omp parallel num_threads(threads)
  {
    if (omp_get_thread_num() != 0) BlockEndingSignals();
#pragma omp for schedule(dynamic, 1)
    for (int i = 1; i <= count; ++i) {
      if (abandoned.load(std::memory_order_relaxed)) continue;
      current = &held[i];
      task(i, context);
      current = nullptr;
    }
  }
  if (abandoned.load(std::memory_order_relaxed)) return false;
  for (int i = 1; i <= count; ++i) WriteHeld(held[i]);
  return true;
#else
  (void)task;
  (void)context;
  return false;
#endif
}

namespace threads_detail {

bool RunHeld(void (*f)(void*), void* context) {
  assert(!InHeldTask());
  Reset(held[0]);
  current = &held[0];
  f(context);
  current = nullptr;
  return held[0].silent;
}

}  // namespace threads_detail

}  // namespace twocountry
