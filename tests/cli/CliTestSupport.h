// leafcutter-cli run in-process with the real jobs: its exit status and
// what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "app/SelectedPagesJob.h"
#include "cli/RunCli.h"

namespace leafcutter::testing {

struct Result {
  int code;
  std::string out, err;
};

inline Result Cli(const std::vector<std::string>& args) {
  app::TEngineJobRunner runner;
  std::ostringstream out, err;
  const int code = cli::RunCli(args, runner, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace leafcutter::testing
