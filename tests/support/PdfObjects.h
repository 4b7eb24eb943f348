// Test scaffolding for PDF object texts that many suites write by hand.
#pragma once

#include <string>

namespace leafcutter::testing {

// A stream object's text: /Length of the data, then extra entries (written
// as given, with their leading space), then the data.
inline std::string StreamObject(const std::string& data, const std::string& extra = "") {
  return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace leafcutter::testing
