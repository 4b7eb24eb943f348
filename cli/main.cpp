// leafcutter-cli: the command-line front end. Every command drives the same
// controller and jobs as the window; see RunCli.
#include <iostream>

#include "app/SelectedPagesJob.h"
#include "cli/RunCli.h"
#include "platform/MemorySettings.h"

int main(int argc, char** argv) {
  leafcutter::platform::SetUpMemoryForPages();
  leafcutter::app::TEngineJobRunner runner;
  return leafcutter::cli::RunCli(argc, argv, runner, std::cout, std::cerr);
}
