#include "cli/Commands.h"

#include "cli/RunCli.h"

namespace leafcutter::cli {
namespace {

int NotAvailable(const char* command, std::ostream& err) {
    err << kProgramName << ": " << command << " is not available yet\n";
    return kExitUsage;
}

}  // namespace

int RunScan(const ScanArgs&, std::ostream&, std::ostream& err) { return NotAvailable("scan", err); }
int RunInfo(const InfoArgs&, std::ostream&, std::ostream& err) { return NotAvailable("info", err); }
int RunCopyPages(const CopyPagesArgs&, std::ostream&, std::ostream& err) { return NotAvailable("copy-pages", err); }
int RunRender(const RenderArgs&, std::ostream&, std::ostream& err) { return NotAvailable("render", err); }

}  // namespace leafcutter::cli
