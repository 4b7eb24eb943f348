// Shared by the benchmarks: work timed in a child process, so that the peak
// memory measured is that work's own (a peer program, or the engine).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace leafcutter::bench {

struct TTimed {
  double Seconds = 0;
  long PeakKiB = 0;
  bool Ok = true;  // the child ended with status 0
};

// Runs body in a forked child (its result true is exit status 0) and
// measures its wall time and peak memory.
inline TTimed RunInChild(const std::function<bool()>& body) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  TTimed t;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  t.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.PeakKiB = usage.ru_maxrss;
  t.Ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

// Runs a shell command (a peer program) the same way.
inline TTimed RunCommand(const std::string& command) {
  return RunInChild([&command] {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return false;
  });
}

}  // namespace leafcutter::bench
