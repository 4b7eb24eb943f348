// leafcutter-cli: the command-line front end. Every command drives the same
// controller and jobs as the window; see RunCli.
#include <iostream>

#include "cli/RunCli.h"
#include "cli/StandInRunner.h"

int main(int argc, char** argv) {
    // TEMPORARY: the stand-in marks every file "Failed!" until the real
    // removal jobs are wired in here.
    leafcutter::cli::StandInRunner runner;
    return leafcutter::cli::RunCli(argc, argv, runner, std::cout, std::cerr);
}
