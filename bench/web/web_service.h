#pragma once
// The web service as the benchmarks run it: the build's ovconv-web started
// as a child process on a free port, the folders of its requests in a
// TMPDIR of its own and its log in a file; and what /proc tells of it
// while it serves.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace ovw::bench {

class WebService {
public:
    // Starts `program --listen 127.0.0.1:0` with `options` after it, its
    // TMPDIR and log below `workDir`. Throws std::runtime_error, with the
    // log, when it does not say that it listens within a few seconds.
    WebService(const std::string& program, const std::vector<std::string>& options,
               const std::filesystem::path& workDir);
    // Stops it (SIGTERM) when stop() has not.
    ~WebService();
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    // "http://127.0.0.1:PORT/".
    const std::string& url() const { return url_; }
    pid_t pid() const { return pid_; }

    // The service's resident memory (VmRSS), its open descriptors, its jobs'
    // processes not yet reaped (the children of its job runner), and the
    // entries its TMPDIR holds (one folder a request in progress).
    long residentKiB() const;
    int openFiles() const;
    int jobProcesses() const;
    std::size_t temporaryEntries() const;

    // SIGTERM, and the exit status once it has ended (-1: by a signal).
    int stop();

private:
    std::filesystem::path tmpDir_, log_;
    std::string url_;
    pid_t pid_ = -1;
};

}  // namespace ovw::bench
