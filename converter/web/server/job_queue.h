#pragma once
// The threads that wait for the jobs' child processes, so that the HTTP
// threads never block on a job: a request whose upload is in waits here,
// its connection suspended, until a thread is free. The queue is bounded;
// a full one refuses at once.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "converter/web/server/unique_fd.h"

namespace ovw::web {

class JobQueue {
public:
    // A task is told whether the service is stopping, when it should answer
    // at once rather than run.
    using Task = std::function<void(bool stopping)>;

    JobQueue(int threads, std::size_t mostWaiting);
    ~JobQueue() { stop(); }
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // False when the queue is full or stopping: the task is not run.
    bool submit(Task task);
    // Readable from the moment stop() begins: a running job's wait watches it.
    int stopFd() const { return stopRead_.get(); }
    // Tells the running tasks to end, runs the waiting ones as stopping, and
    // waits for every thread.
    void stop();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> waiting_;
    std::size_t mostWaiting_;
    bool stopping_ = false;
    UniqueFd stopRead_, stopWrite_;
    std::vector<std::thread> threads_;
};

}  // namespace ovw::web
