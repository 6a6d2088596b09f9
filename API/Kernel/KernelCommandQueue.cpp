/*
 * Hands work from other threads to the kernel thread through one deque guarded by one mutex. Post
 * appends a command and then wakes the kernel; Submit wraps its command in a shared task and goes
 * through Post, so both kinds keep a single order. RunPending and Close each swap the whole deque
 * out under the lock and run or free the commands after releasing it. closed_ is read and written
 * under the same mutex, so nothing enters the queue between Close and Reopen.
 */
#include "API/Kernel/KernelCommandQueue.h"

#include <memory>
#include <stdexcept>

#include "API/Kernel/KernelContext.h"

bool CKernelCommandQueue::Post(TCommand command) {
    if (!command) return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (closed_) return false;
        queue_.push_back(std::move(command));
    }
    if (wake_) wake_();
    return true;
}

std::future<void> CKernelCommandQueue::Submit(TCommand command) {
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> result = promise->get_future();
    if (!command) {
        promise->set_exception(std::make_exception_ptr(std::invalid_argument("empty kernel command")));
        return result;
    }
    // The promise is shared by the wrapper only: dropping the wrapper
    // unrun (Close) breaks it.
    struct Task {
        std::shared_ptr<std::promise<void>> promise;
        TCommand command;
        bool ran = false;
        ~Task() {
            if (!ran && promise)
                promise->set_exception(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
        }
    };
    auto task = std::make_shared<Task>();
    task->promise = promise;
    task->command = std::move(command);
    const bool queued = Post([task] {
        // Set before the call, so that ~Task leaves the promise alone once the value or the
        // exception below has settled it; a second set_exception would throw out of a destructor.
        task->ran = true;
        try {
            task->command();
            task->promise->set_value();
        } catch (...) {
            task->promise->set_exception(std::current_exception());
        }
    });
    (void)queued;  // refused: the task is freed here and breaks the promise
    return result;
}

int CKernelCommandQueue::RunPending() {
    std::deque<TCommand> batch;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Taking the whole queue at once lets a command call Post itself without deadlock: its new
        // command lands in the emptied queue.
        batch.swap(queue_);
    }
    int ran = 0;
    for (auto& c : batch) {
        try {
            c();
        } catch (...) {
            AV_REPORT_KERNEL_EXCEPTION();
        }
        // A command that threw is counted too.
        ++ran;
    }
    return ran;
}

size_t CKernelCommandQueue::Size() const {
    std::lock_guard<std::mutex> g(lock_);
    return queue_.size();
}

void CKernelCommandQueue::Close() {
    std::deque<TCommand> dropped;
    {
        std::lock_guard<std::mutex> g(lock_);
        closed_ = true;
        dropped.swap(queue_);
    }
    // Freed outside the lock: a dropped Submit breaks its promise here.
}

void CKernelCommandQueue::Reopen() {
    std::lock_guard<std::mutex> g(lock_);
    closed_ = false;
}

bool CKernelCommandQueue::IsClosed() const {
    std::lock_guard<std::mutex> g(lock_);
    return closed_;
}
