// Work on threads looks like the serial run: records in the order of the
// tasks, and a task that would pause or meets a library error makes the work
// run again serially, where its diagnostics come in their turn.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

constexpr int kThreads = 4;
constexpr int kTasks = 40;

class ThreadsTest : public testing::ModelTest {
 protected:
  void SetUp() override { SetThreadCount(kThreads); }
};

// Some work, so that the tasks spread over the threads.
double Work(int i) {
  double sum = 0.0;
  for (int m = 0; m < 20000 * (1 + i % 3); ++m) sum += 1.0 / (m + i);
  return sum;
}

std::string Record(int i) {
  const std::string number = std::to_string(i);
  return " task" + std::string(kIntegerField - number.size(), ' ') + number + "\n";
}

std::string SerialRecords(int tasks) {
  std::string text;
  for (int i = 1; i <= tasks; ++i) text += Record(i);
  return text;
}

TEST_F(ThreadsTest, RecordsOfTasksComeInTheirOrder) {
  testing::CapturedConsole console;
  std::atomic<int> ran{0};
  RunInOrder(kTasks, [&ran](int i) {
    volatile double sink = Work(i);
    (void)sink;
    Say("task", i);
    ++ran;
  });
  EXPECT_EQ(ran, kTasks) << "each task once";
  EXPECT_EQ(console.Take(), SerialRecords(kTasks));
}

// Neither the number of tasks nor the records one task holds has a limit:
// long lists and tasks with many records run clean on the threads.
TEST_F(ThreadsTest, LongListsAndManyRecordsStayOnTheThreads) {
  const struct {
    int tasks;
    int recordsOfTask3;
  } cases[] = {{5000, 1}, {kTasks, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tasks);
    testing::CapturedConsole console;
    std::vector<int> runs(c.tasks + 1, 0);
    auto task = [&](int i) {
      ++runs[i];
      for (int r = 1; r <= (i == 3 ? c.recordsOfTask3 : 1); ++r) Say("task", i);
    };
    auto call = [](int i, void* f) { (*static_cast<decltype(task)*>(f))(i); };
    EXPECT_TRUE(RunTasks(c.tasks, call, &task));
    std::string expected;
    for (int i = 1; i <= c.tasks; ++i) {
      for (int r = 1; r <= (i == 3 ? c.recordsOfTask3 : 1); ++r) expected += Record(i);
    }
    EXPECT_EQ(console.Take(), expected);
    EXPECT_EQ(std::count(runs.begin() + 1, runs.end(), 1), c.tasks) << "each task once";
  }
}

// Lists in quick succession, each of a few short tasks, so that any thread
// may end a list while the next one is already being put on offer: every
// task of every list runs, once.
TEST_F(ThreadsTest, ListsInQuickSuccessionRunEachTaskOnce) {
  constexpr int kLists = 20000;
  std::vector<int> runs(2 * kThreads + 1);
  for (int list = 1; list <= kLists; ++list) {
    std::fill(runs.begin(), runs.end(), 0);
    RunInOrder(2 * kThreads, [&runs](int i) {
      double sum = 0.0;  // a few microseconds, so that the workers take part
      for (int m = 1; m <= 2000; ++m) sum += 1.0 / m;
      runs[i] += sum > 0.0 ? 1 : 0;
    });
    ASSERT_EQ(std::count(runs.begin() + 1, runs.end(), 1), 2 * kThreads) << "list " << list;
  }
}

// A child forked from a process whose workers have started (as a death test
// does) has none of them: the caller takes every task itself.
TEST_F(ThreadsTest, AForkedChildRunsItsListsAlone) {
  RunInOrder(kTasks, [](int i) { volatile double sink = Work(i); (void)sink; });
  GTEST_FLAG_SET(death_test_style, "fast");
  auto child = [] {
    std::vector<int> runs(kTasks + 1, 0);
    RunInOrder(kTasks, [&runs](int i) { ++runs[i]; });
    std::_Exit(std::count(runs.begin() + 1, runs.end(), 1) == kTasks ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The count may change between lists: the team grows, and a list takes no
// more threads than the count it runs with.
TEST_F(ThreadsTest, AListRunsOnAtMostTheThreadsOfTheCount) {
  for (int threads : {2, 6, 3}) {
    SetThreadCount(threads);
    std::mutex lock;
    std::set<pthread_t> ran;
    RunInOrder(kTasks, [&](int i) {
      volatile double sink = Work(i);
      (void)sink;
      const std::lock_guard<std::mutex> hold(lock);
      ran.insert(pthread_self());
    });
    EXPECT_LE(ran.size(), static_cast<std::size_t>(threads)) << threads << " threads";
  }
}

TEST_F(ThreadsTest, APausingTaskMakesTheWorkSerial) {
  testing::CapturedConsole console;
  std::vector<int> runs(kTasks + 1, 0);
  auto task = [&runs](int i) {
    ++runs[i];
    Say("task", i);
    if (i == 7) Pause();
  };
  // On the threads nothing is written and the caller is told to repeat.
  auto call = [](int i, void* f) { (*static_cast<decltype(task)*>(f))(i); };
  EXPECT_FALSE(RunTasks(kTasks, call, &task));
  EXPECT_EQ(console.Take(), "");
  EXPECT_EQ(pauses.Take(), 0) << "no pause on a thread";
  // Repeated serially, each record and the pause come once, in their turn.
  for (int& r : runs) r = 0;
  RunInOrder(kTasks, task);
  EXPECT_EQ(pauses.Take(), 1);
  EXPECT_EQ(console.Take(), SerialRecords(kTasks));
  for (int i = 1; i <= 7; ++i) EXPECT_GE(runs[i], 1) << i;
}

TEST_F(ThreadsTest, WorkersLeaveSignalFifteenToTheMainThread) {
  const pthread_t main = pthread_self();
  std::vector<int> onWorker(kTasks + 1, -1), blocked(kTasks + 1, -1);
  RunInOrder(kTasks, [&](int i) {
    volatile double sink = Work(i);
    (void)sink;
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    onWorker[i] = pthread_equal(pthread_self(), main) ? 0 : 1;
    blocked[i] = sigismember(&mask, SIGTERM);
  });
  for (int i = 1; i <= kTasks; ++i) EXPECT_EQ(blocked[i], onWorker[i]) << "task " << i;
}

TEST_F(ThreadsTest, ALibraryErrorOnAThreadEndsTheRunAsInTheSerialRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    ERSET(0, -1, 1);
    RunInOrder(kTasks, [](int i) {
      Say("task", i);
      if (i == 9) {
        double zero[4] = {0.0, 0.0, 0.0, 0.0}, inverse[4];
        DL2NDS(2, zero, 2, inverse, 2, nullptr);
      }
    });
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(kExitLibraryError), "DL2NDS.*not positive definite");
}

TEST_F(ThreadsTest, SilentWorkIsToldFromWorkThatReports) {
  testing::CapturedConsole console;
  const unsigned long before = ReportsSoFar();
  EXPECT_TRUE(RunSilently([] { volatile double sink = Work(1); (void)sink; }));
  EXPECT_FALSE(RunSilently([] { Say("held"); }));
  EXPECT_FALSE(RunSilently([] { Pause(); }));
  EXPECT_EQ(console.Take(), "") << "what silent work held is dropped";
  EXPECT_EQ(pauses.Take(), 0);
  EXPECT_EQ(ReportsSoFar() - before, 2u);
}

TEST(ThreadCount, SetCountIsTheCount) {
  SetThreadCount(3);
  EXPECT_EQ(ThreadCount(), 3);
  SetThreadCount(1);
  EXPECT_EQ(ThreadCount(), 1);
  // One thread: nothing runs on threads, the caller does the work.
  auto none = [](int, void*) {};
  EXPECT_FALSE(RunTasks(kTasks, none, nullptr));
}

}  // namespace
}  // namespace twocountry
