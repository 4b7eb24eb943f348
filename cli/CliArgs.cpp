/*
 * Turns the arguments of each command into a struct of checked values. Each parser hands ReadArgs
 * a callback that stores one option at a time and a list that collects the remaining arguments.
 * Since options may come in any order, rules that involve several of them are checked only after
 * ReadArgs returns. Bad input leaves as UsageError and a request for help as HelpRequested, so no
 * half-filled struct reaches the caller. ApplyBlanknessOptions later carries the blankness options
 * into the run settings, both as display text and as numbers.
 */
#include "cli/CliArgs.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string_view>

#include "app/Job.h"
#include "app/PageSelection.h"
#include "cli/CommandTable.h"

namespace leafcutter::cli {
namespace {

using OptionHandler = std::function<void(const std::string& name, const std::string& value)>;

// Names must match in full, so "--page" does not find "--pages". Entries that are not options are
// passed over, and nullptr means no match.
const OptionSpec* FindOption(const CommandSpec& command, std::string_view name) {
  for (const OptionSpec& o : command.Options)
    if (o.IsOption() && o.Name == name) return &o;
  return nullptr;
}

// Whether the arguments ask for the command's help: "--help" or "-h" where
// an option may stand (not as the value of another option, nor after "--").
bool HelpAsked(const std::vector<std::string>& args, const CommandSpec& command) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
    // An option with "=" carries its value in the same argument, so the next argument must still
    // be looked at.
    if (arg.size() < 2 || arg[0] != '-' || arg.find('=') != std::string::npos) continue;
    // Steps over the value just as ReadArgs does; the two must agree, or a password typed as
    // "--help" would bring up the help. After an unknown option nothing is skipped.
    if (const OptionSpec* o = FindOption(command, arg); o != nullptr && o->TakesValue()) ++i;
  }
  return false;
}

// Walks the arguments: the command's options go to onOption, everything
// else to positional. Throws HelpRequested when the help is asked for
// anywhere, else UsageError for unknown options and missing values.
void ReadArgs(const std::vector<std::string>& args, const CommandSpec& command, const OptionHandler& onOption,
              std::vector<std::string>& positional) {
  // Runs as a pass of its own before any option is handled, so help wins even when an earlier
  // argument is wrong.
  if (HelpAsked(args, command)) throw HelpRequested(command);
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as positional. After "--" so does everything else,
    // which lets a path such as "-a.pdf" through.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    // Splits at the first "=" only, so "--suffix=a=b" gives the value "a=b". "--report=" gives an
    // empty value that still counts as given, which is why some callbacks test for empty text.
    if (std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    const OptionSpec* option = FindOption(command, name);
    // A plain "--help" has already thrown above; the second test refuses "--help=x" even if the
    // command lists the option.
    if (option == nullptr || name == "--help") throw UsageError("unknown option '" + name + "'");
    if (option->TakesValue()) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
        // The next argument is taken whatever it looks like, even "--" or another option's name.
        value = args[++i];
      }
    } else if (inlineValue) {
      throw UsageError(name + " takes no value");
    }
    // Called once per occurrence, in order, so for an option that stores a value the last one
    // given wins. A UsageError thrown by the callback passes straight through to the parser's
    // caller.
    onOption(name, value);
  }
}

// The lookup result is dereferenced unchecked, so the name must be one that the command table
// holds.
const CommandSpec& Command(std::string_view name) { return *FindCommand(name); }

// Returns false for a name that is not one of the three shared options, so the caller can go on to
// its own. Values are checked before they are stored, so the options hold only text that passed.
bool ApplyBlanknessOption(BlanknessOptions& o, const std::string& name, const std::string& value) {
  if (name == "--tolerance") {
    o.Tolerance = CheckTolerance(name, value);
    return true;
  }
  if (name == "--crop") {
    o.Crop = ParseCrop(name, value);
    return true;
  }
  if (name == "--fuzz") {
    o.Fuzz = CheckFuzz(name, value);
    return true;
  }
  return false;
}

void RequirePaths(const std::vector<std::string>& paths) {
  if (paths.empty()) throw UsageError("no PATH given");
}

}  // namespace

void ApplyBlanknessOptions(const BlanknessOptions& options, const std::string& decimalSeparator,
                           app::RunSettings& settings) {
  if (!options.Tolerance.empty()) {
    settings.Tolerance = options.Tolerance;
    // Replacing the first point is enough, since CheckDecimal refuses a second one. With "," as
    // separator, 0.005 becomes 0,005.
    if (const std::size_t dot = settings.Tolerance.find('.'); dot != std::string::npos)
      settings.Tolerance.replace(dot, 1, decimalSeparator);
  }
  if (!options.Fuzz.empty()) {
    settings.Fuzz = options.Fuzz;
    if (const std::size_t dot = settings.Fuzz.find('.'); dot != std::string::npos)
      settings.Fuzz.replace(dot, 1, decimalSeparator);
  }
  if (options.Crop) {
    settings.CropEnabled = true;
    settings.CropLeft = std::to_string(options.Crop->Left);
    settings.CropTop = std::to_string(options.Crop->Top);
    settings.CropRight = std::to_string(options.Crop->Right);
    settings.CropBottom = std::to_string(options.Crop->Bottom);
  }
  // The job takes the numbers; the texts above are for showing.
  auto number = [](const std::string& text, double fallback) {
    // Reads the text as typed, not the copy in the settings: from_chars knows only "." and would
    // stop at the comma of "0,005" and give 0. Empty text keeps the fallback.
    double value = fallback;
    if (!text.empty()) std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return value;
  };
  // Starts from the defaults of a new BlankTest and replaces the one in the settings on every
  // call, even when no option was given. The text fields above change only for options that were.
  app::BlankTest test;
  test.Tolerance = number(options.Tolerance, *test.Tolerance);
  test.Fuzz = number(options.Fuzz, *test.Fuzz);
  if (options.Crop)
    test.Margins =
        app::BlankMargins{options.Crop->Left, options.Crop->Top, options.Crop->Right, options.Crop->Bottom};
  settings.BlankTest = test;
}

namespace {

// A plain decimal number (fixed notation only: no sign, exponent, "inf" or
// "nan") from 0 to max; otherwise UsageError with the reason.
std::string CheckDecimal(const std::string& text, double max, const std::string& reason) {
  // The character filter comes first because from_chars alone would take a minus sign, "inf" and
  // "nan".
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) throw UsageError(reason);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The end test catches "1.2.3", where parsing stops at the second point, and the error code
  // catches a lone ".". Both limits are allowed.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0 ||
      value > max)
    throw UsageError(reason);
  // Hands back the text rather than the number, so the settings can show it as the user wrote it.
  return text;
}

}  // namespace

std::string CheckTolerance(const std::string& option, const std::string& text) {
  return CheckDecimal(text, 1,
                      option + " must be a decimal number from 0 to 1 such as 0.005, not '" + text + "'");
}

std::string CheckFuzz(const std::string& option, const std::string& text) {
  return CheckDecimal(
      text, 100, option + " must be a decimal number from 0 to 100 (percent) such as 8, not '" + text + "'");
}

std::vector<app::TPageSpan> CheckSelection(const std::string& option, const std::string& text,
                                           bool refuseReversed) {
  std::vector<app::TPageSpan> spans;
  try {
    spans = app::ParseSelection(text);
  } catch (const app::SelectionError& e) {
    // Rethrown as UsageError so that callers of the parsers have one type to handle for a bad
    // selection.
    throw UsageError(option + ": " + e.what());
  }
  // For a span from 12 to 1 the message suggests the same span with its ends swapped.
  if (refuseReversed)
    if (const app::TPageSpan* reversed = app::FindReversedSpan(spans))
      throw UsageError(option + ": '" + app::SpanText(*reversed) + "' runs backwards; write it as " +
                       app::SpanText({reversed->Last, reversed->First}));
  return spans;
}

int ParseCount(const std::string& option, const std::string& text, int min, int max) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The empty test must come before text[0] is read. The "-" test refuses "-0", which would
  // otherwise parse as 0; the end test refuses "8x", and the error code a number too large for
  // int.
  if (text.empty() || text[0] == '-' || ec != std::errc() || end != text.data() + text.size() ||
      value < min || value > max)
    throw UsageError(option + " must be a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + text + "'");
  return value;
}

CropMargins ParseCrop(const std::string& option, const std::string& text) {
  std::vector<int> values;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int v = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // An empty part is refused, so "1,2,3," fails at its fourth part. The size test stops a fifth
    // number before it is stored.
    if (part.empty() || part[0] == '-' || ec != std::errc() || end != part.data() + part.size() || v < 0 ||
        v > kMaxCropMargin || values.size() == 4)
      throw UsageError(option + " must be four whole numbers from 0 to " + std::to_string(kMaxCropMargin) +
                       " as L,T,R,B, not '" + text + "'");
    values.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Reached with too few numbers, such as "1,2,3"; too many have already thrown in the loop.
  if (values.size() != 4)
    throw UsageError(option + " must be four whole numbers from 0 to " + std::to_string(kMaxCropMargin) +
                     " as L,T,R,B, not '" + text + "'");
  return {values[0], values[1], values[2], values[3]};
}

RemoveArgs ParseRemoveArgs(const std::vector<std::string>& args) {
  RemoveArgs r;
  bool pagesGiven = false, blankGiven = false, quiet = false, shown = false;
  bool blanknessGiven = false;
  ReadArgs(
      args, Command("remove"),
      [&](const std::string& name, const std::string& value) {
        if (ApplyBlanknessOption(r.Blankness, name, value)) {
          blanknessGiven = true;
        } else if (name == "--pages") {
          pagesGiven = true;
          r.Pages = value;
        } else if (name == "--blank") {
          blankGiven = true;
        } else if (name == "--output-dir") {
          // An empty folder is refused here because an empty OutputDir means that the option was
          // not given; BackupDir and Report follow the same rule. Suffixes have no such test, so
          // an empty one is accepted.
          if (value.empty()) throw UsageError("--output-dir needs a folder");
          r.OutputDir = value;
        } else if (name == "--suffix") {
          r.Suffix = value;
        } else if (name == "--backup-dir") {
          if (value.empty()) throw UsageError("--backup-dir needs a folder");
          r.BackupDir = value;
        } else if (name == "--backup-suffix") {
          r.BackupSuffix = value;
        } else if (name == "--report") {
          if (value.empty()) throw UsageError("--report needs a file name");
          r.Report = value;
        } else if (name == "--jobs") {
          r.Jobs = ParseCount(name, value, 1, kMaxJobs);
        } else if (name == "--quiet") {
          quiet = true;
        } else if (name == "--progress") {
          shown = true;
        } else if (name == "--recursive") {
          r.Recursive = true;
        } else if (name == "--keep-structure") {
          r.KeepStructure = true;
        } else if (name == "--password") {
          r.Password = value;
        }
      },
      r.Paths);
  // Equal flags mean that both or neither were given, so one comparison refuses both cases.
  if (pagesGiven == blankGiven) throw UsageError("remove needs exactly one of --pages SEL and --blank");
  if (quiet && shown) throw UsageError("--quiet and --progress exclude each other");
  r.Blank = blankGiven;
  r.Progress = quiet ? ProgressMode::Quiet : shown ? ProgressMode::Shown : ProgressMode::Auto;
  // Tests whether an option was typed, not its value, so even a tolerance equal to the default is
  // refused without --blank.
  if (blanknessGiven && !r.Blank) throw UsageError("--tolerance, --crop and --fuzz apply only with --blank");
  if (pagesGiven) {
    // A selection is read before anything runs, so a typing error never
    // removes pages nobody meant.
    if (r.Pages.find_first_not_of(" \t") == std::string::npos)
      throw UsageError("--pages needs a page selection");
    // Called only for its exceptions: the spans are dropped and r.Pages keeps the text.
    CheckSelection("--pages", r.Pages, /*refuseReversed=*/true);
  }
  // Comes last, so a mistake in the options is reported before a missing path.
  RequirePaths(r.Paths);
  return r;
}

ScanArgs ParseScanArgs(const std::vector<std::string>& args) {
  ScanArgs s;
  ReadArgs(
      args, Command("scan"),
      [&](const std::string& name, const std::string& value) {
        if (ApplyBlanknessOption(s.Blankness, name, value)) return;
        if (name == "--recursive") s.Recursive = true;
        if (name == "--jobs") s.Jobs = ParseCount(name, value, 1, kMaxJobs);
        if (name == "--password") s.Password = value;
        if (name == "--sheet") {
          // An empty Sheet stands for no contact sheet, so an empty value must not pass as a given
          // one.
          if (value.empty()) throw UsageError("--sheet needs OUT.pdf, OUT.png or a folder");
          s.Sheet = value;
        }
      },
      s.Paths);
  RequirePaths(s.Paths);
  return s;
}

InfoArgs ParseInfoArgs(const std::vector<std::string>& args) {
  InfoArgs info;
  ReadArgs(
      args, Command("info"),
      [&](const std::string& name, const std::string& value) {
        // The final branch takes any other name as --recursive, so a new option for this command
        // needs its own branch before it.
        if (name == "--json")
          info.Json = true;
        else if (name == "--verbose")
          info.Verbose = true;
        else if (name == "--password")
          info.Password = value;
        else
          info.Recursive = true;
      },
      info.Paths);
  RequirePaths(info.Paths);
  return info;
}

CopyPagesArgs ParseCopyPagesArgs(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::optional<std::string> password;
  // The callback ignores the option's name and stores each value as the password, which holds only
  // while --password is the one option this command offers.
  ReadArgs(
      args, Command("copy-pages"), [&](const std::string&, const std::string& value) { password = value; },
      positional);
  if (positional.size() != 3) throw UsageError("copy-pages needs exactly IN RANGES OUT");
  // Blank text gets its own message here, before the selection is parsed. Unlike in remove,
  // reversed spans are let through.
  if (positional[1].find_first_not_of(" \t") == std::string::npos)
    throw UsageError("copy-pages needs RANGES");
  // Backward ranges copy pages in reverse order, as the engine's range list does.
  return {positional[0], positional[1], positional[2], CheckSelection("RANGES", positional[1], false),
          password};
}

namespace {

// Changes ASCII letters only and leaves other bytes alone, so the result does not depend on the
// locale.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The format a picture's name asks for: its extension in any letter case.
// Throws UsageError naming an extension (or a missing one) that is neither.
app::TImageFormat FormatOfName(const std::string& output) {
  // Only the last path component is searched, so the dot in "out.d/page" is not taken for an
  // extension.
  const std::string name = std::filesystem::path(output).filename().string();
  const std::size_t dot = name.rfind('.');
  // A name that merely starts with its only dot, such as ".png", counts as having no extension.
  // "Page.PNG" gives ".png".
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : LowerCase(name.substr(dot));
  if (ext == ".png") return app::TImageFormat::Png;
  if (ext == ".bmp") return app::TImageFormat::Bmp;
  if (ext.empty())
    throw UsageError("--output " + output +
                     " has no extension: name it .png or .bmp, or give --format png|bmp");
  // The empty case has thrown above, so dot is a valid position here. The message shows the
  // extension in the user's own letter case.
  throw UsageError("--output: unknown picture type '" + name.substr(dot) +
                   "'; name it .png or .bmp, or give --format png|bmp");
}

}  // namespace

RenderArgs ParseRenderArgs(const std::vector<std::string>& args) {
  RenderArgs r;
  bool pageGiven = false;
  std::optional<app::TImageFormat> format;
  std::vector<std::string> positional;
  ReadArgs(
      args, Command("render"),
      [&](const std::string& name, const std::string& value) {
        // "--page z" alone leaves r.Page at 0, which is no valid page number, so code that uses
        // the result has to look at LastPage first.
        if (name == "--page") {
          // As in selections: "z" or "last" names the last page.
          if (value == "z" || value == "last")
            r.LastPage = true;
          else
            r.Page = ParseCount(name, value, 1, app::kMaxSelectionPage);
          pageGiven = true;
        } else if (name == "--dpi") {
          r.Dpi = ParseCount(name, value, 1, kMaxRenderDpi);
        } else if (name == "--output") {
          r.Output = value;
        } else if (name == "--format") {
          // Kept in a local optional rather than in r.Format, so that an explicit "bmp" can be
          // told from the default.
          const std::string f = LowerCase(value);
          if (f == "png")
            format = app::TImageFormat::Png;
          else if (f == "bmp")
            format = app::TImageFormat::Bmp;
          else
            throw UsageError("--format must be png or bmp, not '" + value + "'");
        } else if (name == "--password") {
          r.Password = value;
        }
      },
      positional);
  if (positional.size() != 1) throw UsageError("render needs exactly one input file");
  if (!pageGiven) throw UsageError("render needs --page N");
  // Catches both a missing --output and an empty one.
  if (r.Output.empty()) throw UsageError("render needs --output OUT.png, OUT.bmp or -");
  // The format is settled only now, because --format may follow --output. FormatOfName is not
  // called when a format was given, so "page.dat" is accepted with "--format png" but refused
  // without it.
  r.Input = positional[0];
  // An explicit format wins over the name; standard output is a BMP unless told.
  if (format)
    r.Format = *format;
  else if (r.Output != "-")
    r.Format = FormatOfName(r.Output);
  return r;
}

}  // namespace leafcutter::cli
