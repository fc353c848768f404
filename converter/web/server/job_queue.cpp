/*
 * A fixed set of threads takes tasks in order of arrival from one bounded queue. The mutex guards
 * the queue and the stopping flag, and is released while a task runs. Once stop() has begun,
 * submit() refuses and the threads drain what still waits.
 */
#include "converter/web/server/job_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_error.h"

namespace ovw::web {

JobQueue::JobQueue(int threads, std::size_t mostWaiting) : mostWaiting_(mostWaiting) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw FileError("", "create a pipe", errno);
    stopRead_.reset(fds[0]);
    stopWrite_.reset(fds[1]);
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

bool JobQueue::submit(Task task) {
    {
        std::lock_guard lock(mutex_);
        // Running tasks do not count: with 2 threads and room for 3, up to 5 are held.
        if (stopping_ || waiting_.size() >= mostWaiting_) return false;
        waiting_.push_back(std::move(task));
    }
    ready_.notify_one();
    return true;
}

void JobQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    // Closing the pipe's writing end makes its reading end readable for good.
    stopWrite_.reset();
    ready_.notify_all();
    // No task may call stop(): its thread would join itself.
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void JobQueue::work() {
    for (;;) {
        Task task;
        bool stopping = false;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Past the wait, an empty queue means stopping.
            if (waiting_.empty()) return;
            task = std::move(waiting_.front());
            waiting_.pop_front();
            stopping = stopping_;
        }
        task(stopping);
    }
}

}  // namespace ovw::web
