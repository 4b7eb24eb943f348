// Turns one file into a job row for the command-line run.
//
// TEMPORARY: this stand-in does no PDF analysis (page count "0", plain byte
// size). The real file intake (engine analysis, refusal of secured or
// invalid files, FormatByteSize) replaces the body of MakeRow; callers
// already handle a refusal.
#pragma once

#include <optional>
#include <string>

#include "app/Job.h"

namespace leafcutter::cli {

struct IntakeResult {
    std::optional<app::Job> Row;  // the new row, when the file is accepted
    std::string Refusal;          // why not, when it is refused
};

// A row for path (made absolute, so that output paths beside the input
// work for relative arguments) with the given page selection or
// app::kAllBlankPages.
IntakeResult MakeRow(const std::string& path, const std::string& pagesToRemove);

}  // namespace leafcutter::cli
