/*
 * Runs numbered tasks on worker threads that claim indices from one atomic counter, while the
 * calling thread only reports finished tasks in order and calls poll. The threads of one Run share
 * a Shared record on the caller's stack. Workers set per-task done flags and report failures
 * through Fail, which lowers stopAt so no later index starts. The caller walks the done flags,
 * waking every 5 ms or when a worker exits. Errors are rethrown only after every thread is joined,
 * the caller's own before a task's.
 */
#include "mapping/QivWorkers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "math/QivError.h"

namespace {

// What the threads of one Run share.
struct Shared {
    explicit Shared(std::int32_t count)
        : count(count), done(std::make_unique<std::atomic<bool>[]>(count)), stopAt(count) {}

    const std::int32_t count;
    std::atomic<std::int32_t> next{0};
    std::unique_ptr<std::atomic<bool>[]> done;
    // Tasks from this index on are not started: the lowest failing task so
    // far, or -1 once the caller itself has failed.
    std::atomic<std::int32_t> stopAt;

    std::mutex mutex;
    std::condition_variable wake;
    std::int32_t running = 0;
    std::int32_t failedTask = -1;
    std::exception_ptr error;

    // Keeps the error of the lowest failing task, since a run on one thread would meet that one
    // first, and only ever lowers stopAt. If task 7 fails and then task 3, stopAt goes to 7 and
    // then 3; a later failure of 9 changes nothing, and no task changes it once the caller has set
    // -1.
    void Fail(std::int32_t task, std::exception_ptr e) {
        std::lock_guard lock(mutex);
        if (failedTask < 0 || task < failedTask) {
            failedTask = task;
            error = std::move(e);
        }
        std::int32_t expected = stopAt.load();
        while (task < expected && !stopAt.compare_exchange_weak(expected, task)) {
        }
    }
};

void Work(Shared& shared, const std::function<void(std::int32_t)>& task) {
    QivFloatScope floatScope;
    for (;;) {
        const std::int32_t i = shared.next.fetch_add(1);
        // The counter keeps climbing past count. A task claimed before a lower one failed still
        // runs, but its index is never reported.
        if (i >= shared.count || i >= shared.stopAt.load()) {
            break;
        }
        try {
            task(i);
            // Checked after each task on this thread, since the flags belong to the thread, so an
            // arithmetic error is charged to task i.
            floatScope.Check();
        } catch (...) {
            shared.Fail(i, std::current_exception());
            break;
        }
        // Release pairs with the caller's acquire load, so finished(i) sees what task i wrote.
        shared.done[i].store(true, std::memory_order_release);
    }
    // running is guarded by the mutex. The notify can cut the caller's 5 ms wait short, so its
    // final pass comes sooner.
    std::lock_guard lock(shared.mutex);
    --shared.running;
    shared.wake.notify_all();
}

}  // namespace

QivWorkers::QivWorkers(std::int32_t threadCount)
    : threadCount_(threadCount > 0
                       ? threadCount
                       : std::max<std::int32_t>(
                             1, static_cast<std::int32_t>(std::thread::hardware_concurrency()))) {}

void QivWorkers::RunHere(std::int32_t count, const std::function<void(std::int32_t)>& task,
                         const std::function<void(std::int32_t)>& finished,
                         const std::function<void()>& poll) const {
    QivFloatScope floatScope;
    for (std::int32_t i = 0; i < count; ++i) {
        task(i);
        floatScope.Check();
        finished(i);
        if (poll) {
            poll();
        }
    }
}

void QivWorkers::Run(std::int32_t count, const std::function<void(std::int32_t)>& task,
                     const std::function<void(std::int32_t)>& finished,
                     const std::function<void()>& poll) const {
    const std::int32_t threads = std::min(threadCount_, count);
    if (threads <= 1) {
        RunHere(count, task, finished, poll);
        return;
    }

    Shared shared(count);
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    std::exception_ptr callerError;
    try {
        for (std::int32_t t = 0; t < threads; ++t) {
            {
                std::lock_guard lock(shared.mutex);
                ++shared.running;
            }
            try {
                pool.emplace_back(Work, std::ref(shared), std::cref(task));
            } catch (...) {
                std::lock_guard lock(shared.mutex);
                --shared.running;
                throw;
            }
        }
        // Report the finished prefix every few milliseconds rather than being
        // woken per task: the tasks are many and short.
        std::int32_t reported = 0;
        std::unique_lock lock(shared.mutex);
        for (;;) {
            // Read before the report pass, so that after every worker has exited one more pass
            // reports what they finished last.
            const bool allStopped = shared.running == 0;
            lock.unlock();
            while (reported < count && reported < shared.stopAt.load() &&
                   shared.done[reported].load(std::memory_order_acquire)) {
                finished(reported);
                ++reported;
            }
            if (poll && !allStopped) {
                poll();
            }
            lock.lock();
            if (allStopped) {
                break;
            }
            shared.wake.wait_for(lock, std::chrono::milliseconds(5));
        }
    } catch (...) {
        callerError = std::current_exception();
        // -1 is below every index, so workers stop claiming tasks at once.
        shared.stopAt.store(-1);
    }
    // Joined before anything is rethrown, because the workers hold references to shared and task.
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (callerError) {
        std::rethrow_exception(callerError);
    }
    if (shared.error) {
        std::rethrow_exception(shared.error);
    }
}
