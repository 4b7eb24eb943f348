// leafcutter-cli: the command-line front end. Commands arrive one by one;
// every command drives the same controller and jobs as the window.
#include <cstring>
#include <iostream>
#include <string_view>

namespace {

constexpr std::string_view kVersion = "1.5.2";

constexpr std::string_view kUsage =
    "Usage:\n"
    "  leafcutter-cli remove (--pages SEL | --blank) [options] PATH...\n"
    "      --pages SEL           remove a page selection such as \"2,5, 9-10\"\n"
    "      --blank               remove every blank page\n"
    "      --tolerance T         blankness tolerance, 0.0 to 1.0 (default 0.005)\n"
    "      --crop L,T,R,B        margins in pixels cut away before the blankness test\n"
    "      --output-dir DIR      write outputs into DIR (default: beside each input)\n"
    "      --suffix S            output name suffix (default \"-Clean\")\n"
    "      --backup-dir DIR      also write the removed pages into DIR\n"
    "      --backup-suffix S     backup name suffix (default \"_Deleted\")\n"
    "      --report FILE         write the report; .csv gives CSV, anything else the text table\n"
    "      --jobs N              files processed in parallel (default: number of cores)\n"
    "      --quiet / --progress  progress on stderr when it is a terminal, unless --quiet\n"
    "  leafcutter-cli scan [--tolerance T] [--crop L,T,R,B] PATH...\n"
    "  leafcutter-cli info PATH...\n"
    "  leafcutter-cli copy-pages IN RANGES OUT\n"
    "  leafcutter-cli render IN --page N [--dpi D] --output OUT.bmp\n"
    "  leafcutter-cli --help | --version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "leafcutter-cli: a command is required\n" << kUsage;
    return 2;
  }
  std::string_view cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << "Quillon Leafcutter " << kVersion << ": removes pages from PDF files.\n" << kUsage;
    return 0;
  }
  if (cmd == "--version") {
    std::cout << "leafcutter-cli " << kVersion << "\n";
    return 0;
  }
  std::cerr << "leafcutter-cli: unknown command '" << cmd << "'\n";
  return 2;
}
