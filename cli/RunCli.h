// leafcutter-cli as a library function, so the program and the tests share
// it: parses the command line, expands the paths and drives the same
// controller and jobs as the window.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/JobRunner.h"

namespace leafcutter::cli {

inline constexpr int kExitOk = 0;             // every file processed
inline constexpr int kExitFailed = 1;         // some file failed or was refused
inline constexpr int kExitUsage = 2;          // bad command line, or Start refused the settings
inline constexpr int kExitInterrupted = 130;  // stopped by SIGINT or SIGTERM

inline constexpr const char* kProgramName = "leafcutter-cli";

// Runs the command line argv[0..argc) (argv[0] is the program name) with
// runner doing the removal jobs. Status lines go to out; progress, messages
// and usage errors to err. Returns the exit status. While `remove` runs,
// SIGINT and SIGTERM stop it before the next file (a second signal ends the
// process at once).
int RunCli(int argc, char** argv, app::IJobRunner& runner, std::ostream& out, std::ostream& err);
// The same with the arguments after the program name.
int RunCli(const std::vector<std::string>& args, app::IJobRunner& runner, std::ostream& out,
           std::ostream& err);

// What the signal handlers do: asks a running `remove` to stop before its
// next file. Async-signal-safe; tests call it to simulate Ctrl-C. The
// request is cleared when the next `remove` starts.
void RequestInterrupt();
bool InterruptRequested();

}  // namespace leafcutter::cli
