// The last check before a job writes a file: the bytes it made must read
// back, through the engine's loader and its analysis alike, with the page
// count the file should have. A job never writes a file it cannot read.
#pragma once

#include <string>

namespace leafcutter::app {

// Throws JobWriteError naming path when bytes do not load, or load (or
// analyse) with another page count than expectedPages; password opens an
// output that keeps the input's encryption.
void CheckReadsBack(std::string_view bytes, int expectedPages, const std::string& path,
                    const std::string& password);

}  // namespace leafcutter::app
