#pragma once
// How other threads reach kernel-owned state (managers, points A and B, the
// open job's trees and header, reconfiguration): they post a command, and the
// kernel runs it on its own thread at the top of its next pass (and Start
// runs what is queued while the kernel is parked).
//
//   kernel.Commands().Post([&kernel] { kernel.Boundaries().Finish(); });
//   std::future<void> done = kernel.Commands().Submit([&] { ... });
//   done.wait_for(...);   // never while holding a lock the kernel may want
//
// Commands run in posting order. A command posted while others run waits
// for the next pass. A Post command that throws is reported with the
// kernel's source and the others still run; a Submit command's exception
// goes to its future. After Close, posting is refused and queued commands
// are dropped (a Submit future then reports std::future_error
// broken_promise).
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

class CKernelCommandQueue {
public:
    using TCommand = std::function<void()>;

    // `wake` is called (outside the queue's lock) after each post, so the
    // kernel stops waiting for packets; may be empty.
    explicit CKernelCommandQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
    CKernelCommandQueue(const CKernelCommandQueue&) = delete;
    CKernelCommandQueue& operator=(const CKernelCommandQueue&) = delete;

    // Any thread. False (command dropped) once closed or for an empty one.
    bool Post(TCommand command);
    // Any thread. The future becomes ready when the command has run.
    std::future<void> Submit(TCommand command);

    // Kernel thread: runs the commands queued when it was called; returns
    // how many ran.
    int RunPending();

    size_t Size() const;
    // Refuses later posts and drops what is queued.
    void Close();
    // Accepts posts again (a kernel started after a stop).
    void Reopen();
    bool IsClosed() const;

private:
    std::function<void()> wake_;
    mutable std::mutex lock_;
    std::deque<TCommand> queue_;
    bool closed_ = false;
};
