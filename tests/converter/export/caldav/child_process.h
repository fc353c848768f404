#pragma once
// A program a test starts and ends itself: the servers the upload talks to.

#include <string>
#include <sys/types.h>
#include <vector>

namespace ovw::test {

// Starts argv[0] (a path) with its standard output and error appended to log.
pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& log);

// SIGTERM, and SIGKILL should it still run ten seconds later: once a
// server under load ignored SIGTERM and held its test until the time-out.
void StopChild(pid_t pid);

// Whether the child has ended (and is reaped).
bool ChildEnded(pid_t pid);

}  // namespace ovw::test
