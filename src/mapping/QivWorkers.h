#pragma once

#include <cstdint>
#include <functional>

// Runs the numbered tasks of one step on several threads. The calling thread
// takes no task: it only reports, in task order, which tasks are finished, so
// whatever it reports to (a progress window) is only ever touched on it.
//
// Floating-point status flags belong to each thread: every task is watched by
// a QivFloatScope on the thread that runs it, and its arithmetic error is
// handed back like any other exception.
class QivWorkers {
  public:
    // threadCount 0 means one thread per core; 1 runs every task on the
    // calling thread, in order.
    explicit QivWorkers(std::int32_t threadCount = 0);

    std::int32_t ThreadCount() const { return threadCount_; }

    // Runs task(i) for every i from 0 to count - 1 and calls finished(i) on
    // the calling thread for i = 0, 1, 2, ... as soon as tasks 0 to i are all
    // done. When tasks fail, the tasks after the lowest failing one are not
    // started and the error of the lowest failing task is rethrown once every
    // thread has stopped: the same error a run on one thread would give.
    //
    // poll, when given, is called on the calling thread every few
    // milliseconds while tasks run (after every task on one thread). What it
    // throws stops the run: no further task starts, the running ones are
    // waited for, and that is rethrown.
    void Run(std::int32_t count, const std::function<void(std::int32_t)>& task,
             const std::function<void(std::int32_t)>& finished,
             const std::function<void()>& poll = {}) const;

  private:
    void RunHere(std::int32_t count, const std::function<void(std::int32_t)>& task,
                 const std::function<void(std::int32_t)>& finished,
                 const std::function<void()>& poll) const;

    std::int32_t threadCount_;
};
