// Turns one file into a job row for the command-line run, through the same
// analysis and row fields as the window's file intake.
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
// work for relative arguments) asking for pages. A file that is not a readable PDF, or that is
// encrypted, is refused with its full path followed by
// " is secured or not a valid pdf file.".
IntakeResult MakeRow(const std::string& path, const app::PageChoice& pages);
// The same with --password: an encrypted file that opens with password is
// accepted; one whose permissions forbid page changes is refused with its
// path followed by " is protected against page changes.".
IntakeResult MakeRow(const std::string& path, const app::PageChoice& pages,
                     const std::optional<std::string>& password);

}  // namespace leafcutter::cli
