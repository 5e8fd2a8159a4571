/*
 * Runs the functions handed to CmtScheduleThreadPoolFunction on one process-wide pool of at most
 * four detached worker threads. Schedule queues a task under the pool's mutex and gives it an
 * increasing id, which stays in the live set until Release. It starts a new worker only when none
 * is waiting. Workers take tasks oldest first, run each without the lock, and signal done_ once
 * the queue is empty and nothing runs; WaitIdle and cvi::WaitForPoolIdle wait for that. Tests make
 * the next Schedule calls fail through FailNext, and both Cmt calls accept only the default pool
 * handle.
 */
#include "thread_pool.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "engine.h"

namespace cvi::pool {

namespace {

// Workers are added but never end, so at most four threads exist; any further tasks wait in tasks_
// until one is free.
constexpr std::size_t kMaxThreads = 4;

struct Task {
    ThreadFunctionPtr function;
    void* data;
};

// Never destroyed: a worker may still run while the process ends.
class Pool {
public:
    int Schedule(ThreadFunctionPtr function, void* data, int* id) {
        if (function == nullptr) return CMT_ERR_NULL_FUNCTION;
        std::lock_guard lock(mutex_);
        // Each pending failure uses up one call and returns before an id is taken or a task
        // queued; a null function fails first and uses none up.
        if (pendingFailures_ > 0) {
            --pendingFailures_;
            return CMT_ERR_POOL_STOPPED;
        }
        const int newId = nextId_++;
        live_.insert(newId);
        if (id != nullptr) *id = newId;  // before any thread can take the task
        tasks_.push_back({function, data});
        // A worker is added only when none is waiting: if one idle worker sees two tasks queued at
        // once, it runs both in turn.
        if (idle_ == 0 && threadCount_ < kMaxThreads) {
            ++threadCount_;
            // The thread captures this; the Pool is never deleted, so the pointer outlives every
            // worker.
            std::thread([this] { Run(); }).detach();
        }
        wake_.notify_one();
        return 0;
    }

    int Release(int id) {
        std::lock_guard lock(mutex_);
        // Ids come from nextId_, which only grows, so releasing the same id twice gives
        // CMT_ERR_INVALID_ID the second time.
        return live_.erase(id) == 1 ? 0 : CMT_ERR_INVALID_ID;
    }

    void FailNext(int count) {
        std::lock_guard lock(mutex_);
        // Negative counts add nothing, and counts add up: FailNext(2) then FailNext(1) fails the
        // next three Schedule calls.
        pendingFailures_ += count > 0 ? count : 0;
    }

    void ClearFailures() {
        std::lock_guard lock(mutex_);
        pendingFailures_ = 0;
    }

    void WaitIdle() {
        std::unique_lock lock(mutex_);
        // Both conditions are needed: a task that has just been taken is no longer in tasks_ but
        // is counted in running_.
        done_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
    }

private:
    void Run() {
        // Named so that a look at the process (ps, /proc) tells the pool's threads.
        pthread_setname_np(pthread_self(), kThreadName);
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            --idle_;
            Task task = tasks_.front();
            tasks_.pop_front();
            ++running_;
            // The lock is dropped while the function runs, so the function itself may schedule
            // more tasks and other callers may queue meanwhile.
            lock.unlock();
            task.function(task.data);
            lock.lock();
            --running_;
            if (tasks_.empty() && running_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Task> tasks_;       // guarded by mutex_
    std::set<int> live_;           // guarded by mutex_: ids not yet released
    std::size_t threadCount_ = 0;  // guarded by mutex_
    std::size_t idle_ = 0;         // guarded by mutex_
    std::size_t running_ = 0;      // guarded by mutex_
    int nextId_ = 1;               // guarded by mutex_
    int pendingFailures_ = 0;      // guarded by mutex_: Schedule calls still to fail
};

Pool& ThePool() {
    // Allocated and never freed, so no static destructor tears the pool down while detached
    // workers still use it.
    static Pool* pool = new Pool;
    return *pool;
}

}  // namespace

int Schedule(ThreadFunctionPtr function, void* data, int* id) {
    return ThePool().Schedule(function, data, id);
}
int Release(int id) { return ThePool().Release(id); }
void WaitIdle() { ThePool().WaitIdle(); }
// The operation is not looked at: every failure chosen here falls on Schedule.
void FailNext(Operation /*operation*/, int count) { ThePool().FailNext(count); }
void ClearFailures() { ThePool().ClearFailures(); }

}  // namespace cvi::pool

int CmtScheduleThreadPoolFunction(int poolHandle, ThreadFunctionPtr function, void* data,
                                  int* threadFunctionId) {
    if (poolHandle != DEFAULT_THREAD_POOL_HANDLE) return CMT_ERR_INVALID_POOL;
    return cvi::pool::Schedule(function, data, threadFunctionId);
}

int CmtReleaseThreadPoolFunctionID(int poolHandle, int threadFunctionId) {
    if (poolHandle != DEFAULT_THREAD_POOL_HANDLE) return CMT_ERR_INVALID_POOL;
    return cvi::pool::Release(threadFunctionId);
}

int CmtGetErrorMessageSized(int errorCode, char* buffer, std::size_t size) {
    const char* text;
    switch (errorCode) {
        case 0:
            text = "No error.";
            break;
        case CMT_ERR_INVALID_POOL:
            text = "The thread pool handle is not valid.";
            break;
        case CMT_ERR_NULL_FUNCTION:
            text = "No thread function was given.";
            break;
        case CMT_ERR_INVALID_ID:
            text = "The thread function ID is not valid.";
            break;
        case CMT_ERR_POOL_STOPPED:
            text = "The thread pool is not running.";
            break;
        default:
            text = nullptr;
            break;
    }
    if (buffer == nullptr || size == 0) return CMT_ERR_NULL_FUNCTION;
    if (text != nullptr) {
        std::snprintf(buffer, size, "%s", text);
    } else {
        // A code with no text is named by its number: 42 gives "Unknown thread pool error 42.",
        // cut to fit `size` by snprintf.
        std::snprintf(buffer, size, "Unknown thread pool error %d.", errorCode);
    }
    return 0;
}

namespace cvi {
void WaitForPoolIdle() { pool::WaitIdle(); }
}  // namespace cvi
