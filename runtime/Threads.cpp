// Tasks on a team of threads kept for the whole run, with their console
// records held back and written in the serial order.  The count of threads
// is the OpenMP runtime's (OMP_NUM_THREADS), its only use here; a build
// without OpenMP runs everything serially.
//
// The calling thread starts the workers at its first task list and keeps
// them.  A list is published under a new generation number and the workers
// are woken; every thread of the team, the caller first, takes the next task
// not yet taken until none is left, so that a worker that wakes late takes
// fewer tasks instead of delaying the list, and the caller returns once every
// task is done, not once every worker has come to look.  A worker without
// work sleeps at once: spinning through the serial work between two lists
// would cost more processor time than waking it costs wall time, and would
// take cores from other work on a loaded machine.  The caller, whom the run
// waits for, spins a short while for the last tasks of its list before it
// sleeps.
#include "runtime/Threads.h"

#include <signal.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <linux/futex.h>
#include <omp.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "runtime/Console.h"
#include "runtime/ConsoleDetail.h"

namespace twocountry {

namespace {

// The records of one task, each stored as its length and its bytes.
struct Held {
  std::string bytes;
  bool silent = true;  // no record, pause or library error
};
// 0 for RunHeld, 1 .. count for the tasks of RunTasks; grown to the longest
// list, each store to the most its task held, and kept.
std::vector<Held> held(1);

thread_local Held* current = nullptr;  // the store of the task this thread runs
std::atomic<bool> abandoned{false};    // a task must be repeated: the rest need not run

int threadCount = 0;  // 0: not set

void Reset(Held& h) {
  h.bytes.clear();
  h.silent = true;
}

void RunHeldTask(Held& h, Task task, int i, void* context) {
  current = &h;
  task(i, context);
  current = nullptr;
}

#ifdef _OPENMP

void WriteHeld(const Held& h) {
  for (std::size_t at = 0; at < h.bytes.size();) {
    int size;
    std::memcpy(&size, h.bytes.data() + at, sizeof size);
    at += sizeof size;
    console_detail::WriteStdout(h.bytes.data() + at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
  }
}

// ---- waiting ------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// How long the caller looks for the end of its list before it sleeps: about
// a task of the time iteration, so that the waking of the caller seldom
// comes on top of the last task.
constexpr auto kCallerSpin = std::chrono::microseconds(500);

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
void FutexWakeAll(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// A hint to the core that this thread spins.
void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Until word != value: spinning for `spin`, then asleep, with `sleepers`
// counting the threads asleep on the word, so that whoever changes it wakes
// them only when there are any.
void WaitWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t value, Clock::duration spin,
                    std::atomic<int>& sleepers) {
  const Clock::time_point until = Clock::now() + spin;
  while (word.load(std::memory_order_acquire) == value) {
    if (Clock::now() < until) {
      Relax();
      continue;
    }
    sleepers.fetch_add(1);
    while (word.load() == value) FutexWait(word, value);
    sleepers.fetch_sub(1);
  }
}

// Sets the word and wakes those asleep on it.
void Change(std::atomic<std::uint32_t>& word, std::uint32_t value, const std::atomic<int>& sleepers) {
  word.store(value);
  if (sleepers.load() > 0) FutexWakeAll(word);
}

// ---- the team -----------------------------------------------------------------

// A list of tasks as the threads see it.  The lists of two generations in a
// row lie apart, and a thread reads a list only once it saw its generation on
// offer.  One that looks late may read the fields while the list after next
// is written into them, which is why they are atomic; it then takes nothing,
// as the offer has moved on.
struct TaskList {
  std::atomic<Task> task;
  std::atomic<void*> context;
  std::atomic<int> count;
  std::atomic<int> threads;  // the workers 1 .. threads - 1 take part
};
TaskList lists[2];

// The generation of the list on offer (high half) and the tasks taken from it
// (low half), changed together, so that a task is taken from its own list.
std::atomic<std::uint64_t> offer{0};
std::atomic<std::uint32_t> published{0};  // the generation on offer; workers wait on it
std::atomic<std::uint32_t> finished{0};   // the last generation all of whose tasks are done
std::atomic<int> unfinished{0};           // tasks of the list on offer not yet done
std::atomic<int> workersAsleep{0}, callersAsleep{0};
int workers = 0;  // started so far, for good

// Takes and runs the tasks of generation g until none is left.
void TakeTasks(std::uint32_t g) {
  const TaskList& list = lists[g & 1];
  std::uint64_t seen = offer.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<std::uint32_t>(seen >> 32) != g) return;
    const int k = static_cast<int>(static_cast<std::uint32_t>(seen));
    if (k >= list.count.load(std::memory_order_relaxed)) return;
    if (!offer.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) continue;
    if (!abandoned.load(std::memory_order_relaxed)) {
      RunHeldTask(held[static_cast<std::size_t>(k) + 1], list.task.load(std::memory_order_relaxed), k + 1,
                  list.context.load(std::memory_order_relaxed));
    }
    if (unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) Change(finished, g, callersAsleep);
    seen = offer.load(std::memory_order_acquire);
  }
}

void* Worker(void* argument) {
  const int w = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
  std::uint32_t seen = 0;
  for (;;) {
    WaitWhileEqual(published, seen, Clock::duration::zero(), workersAsleep);
    seen = published.load(std::memory_order_acquire);
    if (w < lists[seen & 1].threads.load(std::memory_order_relaxed)) TakeTasks(seen);
  }
}

// The stack of each worker: what OMP_STACKSIZE gives, as an OpenMP runtime
// reads it (a number of kilobytes, or of bytes, kilo-, mega- or gigabytes
// with B, K, M or G after it, blanks around), else the system's default.
void SetStackSize(pthread_attr_t& attributes) {
  const char* text = std::getenv("OMP_STACKSIZE");
  if (text == nullptr) return;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return;
  char* end;
  errno = 0;
  const unsigned long long number = std::strtoull(text, &end, 10);
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  int shift = 10;
  if (*end != '\0') {
    const char* units = "BKMG";
    const char* unit = std::strchr(units, std::toupper(static_cast<unsigned char>(*end)));
    if (unit == nullptr) return;
    shift = 10 * static_cast<int>(unit - units);
    for (++end; std::isspace(static_cast<unsigned char>(*end));) ++end;
  }
  if (errno != 0 || *end != '\0' || number == 0 || number > (SIZE_MAX >> shift)) return;
  pthread_attr_setstacksize(&attributes, static_cast<std::size_t>(number) << shift);
}

// The workers 1 .. threads - 1, those missing started now.  They never take
// the signals that end the run: signal 15 releases a pause, which only the
// calling thread waits in (a worker that took it would swallow it), and the
// others' handler removes the result channel's files, which only the calling
// thread changes.  A thread starts with the mask of the thread that starts it.
void StartWorkers(int threads) {
  if (workers >= threads - 1) return;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  SetStackSize(attributes);
  sigset_t ending, previous;
  console_detail::EndingSignals(ending);
  pthread_sigmask(SIG_BLOCK, &ending, &previous);
  for (; workers < threads - 1; ++workers) {
    pthread_t thread;
    pthread_create(&thread, &attributes, Worker, reinterpret_cast<void*>(static_cast<std::intptr_t>(workers + 1)));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
}

void RunOnTeam(int count, int threads, Task task, void* context) {
  StartWorkers(threads);
  const std::uint32_t g = published.load() + 1;
  TaskList& list = lists[g & 1];
  list.task.store(task, std::memory_order_relaxed);
  list.context.store(context, std::memory_order_relaxed);
  list.count.store(count, std::memory_order_relaxed);
  list.threads.store(threads, std::memory_order_relaxed);
  unfinished.store(count);
  offer.store(static_cast<std::uint64_t>(g) << 32, std::memory_order_release);
  Change(published, g, workersAsleep);
  TakeTasks(g);
  WaitWhileEqual(finished, g - 1, kCallerSpin, callersAsleep);
}

}  // namespace

// Threads are started through here (the link wraps the calls of
// pthread_create): a thread that cannot be started, too many of them or too
// little memory for their stacks, ends the run as any failure does, with a
// message, the run's temporary files removed and status kExitThreadStart.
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
  h.bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
  h.bytes.append(data, static_cast<std::size_t>(size));
}

void NeedSerialRun() {
  current->silent = false;
  abandoned.store(true, std::memory_order_relaxed);
}

bool RunTasks(int count, Task task, void* context) {
  const int threads = ThreadCount();
  if (threads <= 1 || count <= 1 || InHeldTask()) return false;
#ifdef _OPENMP
  if (held.size() < static_cast<std::size_t>(count) + 1) held.resize(static_cast<std::size_t>(count) + 1);
  for (int i = 1; i <= count; ++i) Reset(held[static_cast<std::size_t>(i)]);
  abandoned.store(false, std::memory_order_relaxed);
  RunOnTeam(count, threads, task, context);
  if (abandoned.load(std::memory_order_relaxed)) return false;
  for (int i = 1; i <= count; ++i) WriteHeld(held[static_cast<std::size_t>(i)]);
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
