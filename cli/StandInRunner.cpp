/*
 * Both job methods share one helper, which opens the row, sets its status text, adds a failure row
 * if the context has a report, and sets the finished icon last; the worker goes unused.
 */
#include "cli/StandInRunner.h"

namespace leafcutter::cli {
namespace {

void MarkFailed(int row, app::IJobContext& ctx) {
    ctx.BeginRow(row);
    ctx.SetStatus(row, "Failed!");
    if (app::ReportCollector* report = ctx.Report())
        report->AddRow(app::ReportRow::Failed(ctx.Row(row), ctx.ReportDateTimeNow()));
    ctx.SetStateIcon(row, app::kIconFinished);
}

}  // namespace

void StandInRunner::PART_PAGE_REMOVE(int row, platform::TBackgroundWorker&, app::IJobContext& ctx) {
    MarkFailed(row, ctx);
}

void StandInRunner::BLANK_PAGE_REMOVE(int row, platform::TBackgroundWorker&, app::IJobContext& ctx) {
    MarkFailed(row, ctx);
}

}  // namespace leafcutter::cli
