// Writes the manual page leafcutter-cli(1) from the command tables and the
// sections of the include file.
// Usage: make_manpage SECTIONS.h2m OUTPUT.1 [--window]
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "LeafcutterVersion.h"
#include "cli/ManPage.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--window")) {
    std::cerr << "usage: make_manpage SECTIONS.h2m OUTPUT.1 [--window]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream sections;
  sections << in.rdbuf();
  if (!in) {
    std::cerr << "make_manpage: cannot read " << argv[1] << '\n';
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  leafcutter::cli::WriteManPage(LEAFCUTTER_VERSION, sections.str(), argc == 4, out);
  out.close();
  if (!out) {
    std::cerr << "make_manpage: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
