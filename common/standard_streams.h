#pragma once
// A program started with a standard stream closed would hand that stream's
// number to the next file it opens, and its status lines or prompts would
// then land in a calendar being written.

namespace ovw {

// Opens what stands in for each closed standard stream: /dev/null for
// standard input (it reads as empty), /dev/full for standard output and
// standard error, so that writing to them fails as to a full disk and the
// run reports it, rather than the lines going anywhere. Call it first thing
// in main.
void GuardStandardStreams();

}  // namespace ovw
