// The actions of the commands other than `remove`, each given its parsed
// arguments; each returns the exit status. They need the PDF engine and are
// plugged in as it arrives: until then each says it is not available yet
// and returns kExitUsage.
#pragma once

#include <ostream>

#include "cli/CliArgs.h"

namespace leafcutter::cli {

int RunScan(const ScanArgs& args, std::ostream& out, std::ostream& err);
int RunInfo(const InfoArgs& args, std::ostream& out, std::ostream& err);
int RunCopyPages(const CopyPagesArgs& args, std::ostream& out, std::ostream& err);
int RunRender(const RenderArgs& args, std::ostream& out, std::ostream& err);

}  // namespace leafcutter::cli
