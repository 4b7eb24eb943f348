// TEMPORARY job runner of leafcutter-cli until the real removal jobs are
// wired in: it processes nothing and marks every row "Failed!", so the
// program's plumbing (paths, settings, order, exit status) can be used and
// tested. Replace it in main() by the real IJobRunner.
#pragma once

#include "app/JobRunner.h"

namespace leafcutter::cli {

class StandInRunner final : public app::IJobRunner {
public:
    void PART_PAGE_REMOVE(int row, platform::TBackgroundWorker& worker, app::IJobContext& ctx) override;
    void BLANK_PAGE_REMOVE(int row, platform::TBackgroundWorker& worker, app::IJobContext& ctx) override;
};

}  // namespace leafcutter::cli
