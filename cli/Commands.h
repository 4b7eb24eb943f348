// The actions of the commands other than `remove`, each given its parsed
// arguments; each returns the exit status.
#pragma once

#include <ostream>

#include "cli/CliArgs.h"

namespace leafcutter::cli {

int RunScan(const ScanArgs& args, std::ostream& out, std::ostream& err);
int RunInfo(const InfoArgs& args, std::ostream& out, std::ostream& err);
int RunCopyPages(const CopyPagesArgs& args, std::ostream& out, std::ostream& err);
int RunRender(const RenderArgs& args, std::ostream& out, std::ostream& err);

}  // namespace leafcutter::cli
