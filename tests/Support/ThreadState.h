#pragma once
// Whether another thread of this process is asleep waiting for input, read
// from /proc. Lets a test know that a link thread has handled every byte it
// read and is back in its wait, where no in-band signal says so.
//
//   std::atomic<uint32_t> tid{0};
//   ... on the link thread: tid = platform::CurrentThreadId();
//   WaitUntil([&] { return testsupport::ThreadIsWaitingForInput(tid); });
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// True when thread `tid` of this process is sleeping ('S') and, where the
// kernel names the wait, sleeps in a poll/select/read wait rather than on a
// lock. False when the thread is unknown or running.
inline bool ThreadIsWaitingForInput(uint32_t tid) {
    if (tid == 0) return false;
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::string stat;
    {
        std::ifstream in(task + "/stat");
        if (!in) return false;
        stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') return false;
    std::string wchan;
    {
        std::ifstream in(task + "/wchan");
        if (!in) return true;  // the kernel does not say where: the state has to do
        std::getline(in, wchan);
    }
    if (wchan.empty() || wchan == "0") return true;
    return wchan.find("poll") != std::string::npos || wchan.find("select") != std::string::npos ||
           wchan.find("wait_woken") != std::string::npos || wchan.find("n_tty_read") != std::string::npos;
}

}  // namespace testsupport
