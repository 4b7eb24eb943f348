// leafcutter-cli: the command-line front end. Every command drives the same
// controller and jobs as the window; see RunCli.
#include <iostream>

#include "app/SelectedPagesJob.h"
#include "cli/RunCli.h"

int main(int argc, char** argv) {
  leafcutter::app::TEngineJobRunner runner;
  return leafcutter::cli::RunCli(argc, argv, runner, std::cout, std::cerr);
}
