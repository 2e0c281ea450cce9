// The threads of the run: how many, and the one way work is shared among them.
//
// Work runs on threads only in tasks that are independent of each other (the
// grid points of one step, the points and periods of the accuracy checks, the
// samples of the statistical test), and the run looks exactly as if they had
// run one after the other: a task's console records are held back and written
// in the order of the tasks once all are done.  A task that would pause for
// the operator, or meets an error of the numerical library, cannot be shown
// that way; then nothing the tasks held is written, and the caller does the
// whole work again serially from the same start, so that every diagnostic,
// pause and error comes in the serial order and with the serial state.
#pragma once

#include <type_traits>

namespace twocountry {

// The number of threads (n >= 1; 1 is the serial run).  Until it is set, the
// count is OMP_NUM_THREADS when that is given, else the machine's cores.
// A run takes no more than kMaxThreads, wherever the count comes from.
// Threads that cannot be started end the run with a message and status
// kExitThreadStart.
constexpr int kMaxThreads = 4096;
void SetThreadCount(int n);
int ThreadCount();

// Runs task(i, context) for i = 1 .. count on the threads.  Returns true when
// every task ran clean: their records are then written, task by task in the
// order of i.  Returns false when a task would have paused or met a library
// error: nothing of theirs is written, and the caller repeats the work
// serially.  With one thread, or a single task, it runs nothing and returns
// false.  The threads take the tasks one at a time in the order of i.
using Task = void (*)(int i, void* context);
bool RunTasks(int count, Task task, void* context);

// task(i) for i = 1 .. count: on the threads when that runs clean, otherwise
// (and with one thread) serially on the calling thread.  Each task must read
// nothing that another task writes, and write only its own results, so that
// a serial repetition starts from where the threads started.
template <typename F>
void RunInOrder(int count, F&& task) {
  auto call = [](int i, void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(i); };
  if (RunTasks(count, call, &task)) return;
  for (int i = 1; i <= count; ++i) task(i);
}

// Runs f on the calling thread with its records held, and tells whether it
// was silent: no record, no pause and no library error.  What it held is
// dropped either way; a caller that needs the diagnostics repeats the work.
template <typename F>
bool RunSilently(F&& f);

// The task machinery's view from the console and the library: whether the
// calling thread runs a task whose records are held, and the means to hold a
// record or to mark the task as one that must be repeated serially.
bool InHeldTask();
void HoldRecord(const char* data, int size);
void NeedSerialRun();

namespace threads_detail {
bool RunHeld(void (*f)(void*), void* context);
}  // namespace threads_detail

template <typename F>
bool RunSilently(F&& f) {
  return threads_detail::RunHeld([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
}

}  // namespace twocountry
