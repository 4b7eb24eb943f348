/*
 * Takes file paths from a list, a folder search or a drop and turns the usable ones into rows of
 * the job list. Each route skips duplicates and then runs AnalyseAndAdd, which analyses the file,
 * asks for a password where needed, and appends a row or warns. Adding files and folders does this
 * on the controller's workers, while dropping does it on the calling thread. A worker that needs
 * the user hands the question to the user-interface thread and waits, still watching for
 * cancellation. The work captures the controller and the view by reference, so both must outlive
 * it.
 */
#include "app/FileIntake.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app/FileFacts.h"
#include "app/JobListController.h"
#include "engine/include/PdfEngine.h"

namespace leafcutter::app {
namespace fs = std::filesystem;

namespace {

// Changes A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8 names pass through
// as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match of name against mask ('*' any run, '?' one character),
// ASCII letter case ignored. Iterative with one backtrack point: linear in
// practice and never recursive.
bool MatchesMask(const std::string& name, const std::string& mask) {
  // starM is the mask position of the last star met (npos before the first), starN the name
  // position where its run currently ends.
  std::size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. With
      // "*.pdf" and "a.b.pdf", the first dot matches, "b" fails against "p", and the star grows
      // until it covers "a.b".
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// The folder's matching files and (when wanted) its enterable subfolders,
// each sorted by name.
void ListFolder(const fs::path& folder, const std::string& mask, std::vector<fs::path>& files,
                std::vector<fs::path>* folders) {
  // An error while opening or advancing ends the listing but keeps the entries found so far.
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // Kept apart from ec: an entry whose type cannot be read counts as neither folder nor file and
    // is passed over without ending the loop.
    std::error_code typeEc;
    const std::string name = it->path().filename().string();
    // The type test follows links, so a link to a regular file is listed like the file itself.
    if (it->is_directory(typeEc)) {
      // Links to folders are not followed: they could lead back up the tree.
      if (folders != nullptr && !it->is_symlink(typeEc) && !name.empty() && name[0] != '.')
        folders->push_back(it->path());
    } else if (it->is_regular_file(typeEc) && MatchesMask(name, mask)) {
      files.push_back(it->path());
    }
  }
  // Directory iteration has no defined order; sorting makes the rows come out the same each time.
  std::sort(files.begin(), files.end());
  if (folders != nullptr) std::sort(folders->begin(), folders->end());
}

void AppendFiles(std::vector<std::string>& list, const std::vector<fs::path>& files) {
  for (const fs::path& f : files) {
    // Tested before each entry and against the whole list, so the bound holds across all folders
    // of one search.
    if (list.size() >= kMaxIntakeFiles) return;
    list.push_back(f.string());
  }
}

void FindFilesBelow(std::vector<std::string>& list, const fs::path& folder, const std::string& mask,
                    int depth) {
  // The chosen folder is depth 0, so folders 64 levels down are still listed and those at 65 are
  // not. Once the list is full, the remaining calls return here without reading anything.
  if (depth > kMaxIntakeDepth || list.size() >= kMaxIntakeFiles) return;
  std::vector<fs::path> files, folders;
  // The folder is read to its end before descending, so no directory stays open during the
  // recursion.
  ListFolder(folder, mask, files, &folders);
  AppendFiles(list, files);
  for (const fs::path& sub : folders) FindFilesBelow(list, sub, mask, depth + 1);
}

using TPasswordAsk = std::function<std::optional<std::string>(const std::string& path)>;

// The worker's prompt bound to the worker; empty when there is none.
TPasswordAsk WorkerAsk(const TWorkerPasswordPrompt& ask, platform::TBackgroundWorker& worker) {
  // An empty function must stay empty: AnalyseAndAdd tests it to choose between asking and
  // refusing, and a lambda around it would pass that test and then throw when called.
  if (!ask) return {};
  return [&ask, &worker](const std::string& path) { return ask(path, worker); };
}

// Analyses path and appends its row, or warns about it. With ask, an
// encrypted file is opened with the empty password first (a file whose user
// password is empty needs no question), then with the password asked for.
void AnalyseAndAdd(TJobListController& logic, const std::string& path, const PageChoice& pages,
                   const std::string& separator, const std::function<void(const std::string&)>& warn,
                   const std::string& sourceFolder = {}, const TPasswordAsk& ask = {}) {
  TCandidateAnalysis analysis = AnalyseCandidate(path);
  std::optional<std::string> password;
  if (!analysis.Ok && analysis.Encrypted && ask) {
    // An explicit empty password is judged differently from none: the first analysis reports any
    // encrypted file as needing a password, this one accepts it if it opens and page changes are
    // allowed.
    analysis = AnalyseCandidate(path, std::string());
    if (analysis.Ok) {
      // Set, though empty, so that PasswordFor uses it for this row instead of the password in the
      // run settings.
      password = std::string();
    } else if (analysis.Encrypted) {
      // Also reached when the empty password opened the file but page changes are forbidden, since
      // that result is marked Encrypted too; the owner's password can still get it accepted.
      password = ask(path);
      if (!password) return;  // skipped: the user knows why it is not added
      analysis = AnalyseCandidate(path, *password);
      // A forbidden assembly carries the same error code as a wrong password, so it has to be
      // ruled out here to reach its own warning below.
      if (!analysis.Ok && !analysis.AssemblyForbidden && analysis.ErrorCode == engine::kPdfCodePassword) {
        // Said on the row, which a run then fails; the password is not kept.
        TCandidateAnalysis sized;
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        sized.FileSize = ec ? 0 : size;
        Job row = MakeIntakeRow(path, sized, pages, separator);
        // The page count is unknown, and MakeIntakeRow would have shown it as "0".
        row.PageCount.clear();
        row.Status = kStatusWrongPassword;
        row.StateIcon = kIconFailed;
        row.SourceFolder = sourceFolder;
        logic.AppendRow(row);
        return;
      }
    }
  }
  // Must come before the general refusal, because this result is not Ok either and would get the
  // wrong message.
  if (analysis.AssemblyForbidden) {
    warn(path + kMsgAssemblyForbiddenTail);
    return;
  }
  if (!analysis.Ok) {
    warn(path + kMsgRefusedTail);
    return;
  }
  Job row = MakeIntakeRow(path, analysis, pages, separator);
  row.Password = std::move(password);
  // Rows found through Add Folder remember it, for the folder-structure option.
  row.SourceFolder = sourceFolder;
  logic.AppendRow(row);
}

}  // namespace

namespace {
// Declared ahead because both public overloads call it. passwordGiven separates "no password" from
// "the empty password", which look the same in the text alone.
TCandidateAnalysis AnalyseCandidate(const std::string& path, const std::string& password, bool passwordGiven);
}  // namespace

TCandidateAnalysis AnalyseCandidate(const std::string& path) {
  return AnalyseCandidate(path, std::string(), false);
}

TCandidateAnalysis AnalyseCandidate(const std::string& path, const std::string& password) {
  return AnalyseCandidate(path, password, true);
}

namespace {
TCandidateAnalysis AnalyseCandidate(const std::string& path, const std::string& password,
                                    bool passwordGiven) {
  TCandidateAnalysis result;
  try {
    // The direct-access analysis reads what it needs without loading the
    // document.
    const TFileFacts facts = AnalyseFileFacts(path, password);
    if (facts.ErrorCode != 0) {
      result.ErrorCode = facts.ErrorCode;
      // Any other engine code leaves Encrypted false, so a damaged file is refused without a
      // password question.
      result.Encrypted = result.ErrorCode == engine::kPdfCodePassword;
      return result;
    }
    if (passwordGiven && facts.AssemblyForbidden) {
      result.Encrypted = true;
      result.AssemblyForbidden = true;
      result.ErrorCode = engine::kPdfCodePassword;
      return result;
    }
    // The file did open, with the empty password, but nobody has agreed to that yet. It gets the
    // same code as a locked file, so the caller handles both in one way.
    if (facts.Encrypted && !passwordGiven) {
      result.Encrypted = true;
      result.ErrorCode = engine::kPdfCodePassword;
      return result;
    }
    if (!facts.NumbersRead) {
      result.ErrorCode = engine::kPdfCodeUnreadable;
      return result;
    }
    // 64-bit sizes: files above 2 GiB are shown and added, not refused.
    result.FileSize = facts.FileSize;
    result.PageCount = facts.PageCount;
    result.Ok = true;
  } catch (...) {
    // Starts afresh so that no field filled before the exception goes out with a failed result.
    result = TCandidateAnalysis{};
    result.ErrorCode = engine::kPdfCodeUnreadable;
  }
  return result;
}
}  // namespace

std::string FormatByteSize(std::uint64_t size, const std::string& decimalSeparator) {
  struct Unit {
    std::uint64_t bytes;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1073741824ULL, " GB"}, {1048576ULL, " MB"}, {1024ULL, " KB"}};
  double value = static_cast<double>(size);
  const char* name = " bytes";
  for (const Unit& u : kUnits) {
    // The comparison is strict: 1024 stays "1024 bytes", while 1536 becomes "1.5 KB".
    if (size > u.bytes) {
      value = static_cast<double>(size) / static_cast<double>(u.bytes);
      name = u.name;
      break;
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The two decimals guarantee a dot, which stops the removal of zeros: "100.00" becomes "100."
  // and then "100", not "1".
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "0") s.clear();  // "#.##" writes nothing for zero
  // The user's separator goes in last, since the trimming above looks for a dot.
  const std::size_t dot = s.find('.');
  if (dot != std::string::npos) s.replace(dot, 1, decimalSeparator);
  return s + name;
}

void FindFileInDir(std::vector<std::string>& list, const std::string& folder, const std::string& mask) {
  std::vector<fs::path> files;
  ListFolder(folder, mask, files, nullptr);
  AppendFiles(list, files);
}

void FindFiles(std::vector<std::string>& list, const std::string& folder, const std::string& mask) {
  FindFilesBelow(list, folder, mask, 0);
}

Job MakeIntakeRow(const std::string& path, const TCandidateAnalysis& analysis,
                  const PageChoice& pagesToRemove, const std::string& decimalSeparator) {
  // Password and SourceFolder are left unset for the caller to fill in.
  Job job;
  job.Name = fs::path(path).filename().string();
  job.FileSize = FormatByteSize(analysis.FileSize, decimalSeparator);
  job.PageCount = std::to_string(analysis.PageCount);
  job.Kind = pagesToRemove.Kind;
  job.PagesToRemove = pagesToRemove.Text;
  job.FilePath = path;
  job.Status = "Ready";
  job.StateIcon = kIconWaiting;
  return job;
}

namespace {

// Runs ask() on the user-interface thread and waits for its answer while the
// worker is not cancelled; std::nullopt when it is (ask() is then skipped if
// it has not started yet).
template <typename T, typename Ask>
std::optional<T> AskOnUiThread(const platform::Dispatcher& dispatch, platform::TBackgroundWorker& worker,
                               Ask ask) {
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, abandoned = false;
    std::optional<T> answer;
  };
  // Shared ownership, because a cancelled worker leaves this function while the queued call may
  // still be waiting to run or waiting for the user.
  auto state = std::make_shared<State>();
  dispatch([state, ask = std::move(ask)] {
    {
      std::lock_guard lock(state->m);
      if (state->abandoned) return;  // the adding has been cancelled meanwhile
    }
    // Runs without the lock; holding it while a dialog is open would block the worker and keep it
    // from seeing a cancellation.
    std::optional<T> answer = ask();
    std::lock_guard lock(state->m);
    state->answer = std::move(answer);
    state->done = true;
    state->cv.notify_all();
  });
  std::unique_lock lock(state->m);
  // An answer already stored wins over a cancellation. If the worker is cancelled after ask() has
  // started, the late answer is stored and nobody reads it.
  while (!state->done) {
    if (worker.CancellationPending()) {
      state->abandoned = true;
      return std::nullopt;
    }
    // Cancelling does not signal this condition variable, so the wait is cut into short steps to
    // look at the flag again.
    state->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  return std::move(state->answer);
}

}  // namespace

TWorkerWarning DispatchedWarning(IJobListView& view, platform::Dispatcher dispatch) {
  return [&view, dispatch](const std::string& text, platform::TBackgroundWorker& worker) {
    // The text is copied into the call because the worker may have gone on by the time it runs.
    // The bool carries no meaning beyond "dismissed".
    AskOnUiThread<bool>(dispatch, worker, [&view, text]() -> std::optional<bool> {
      view.ShowMessage(text, kCaptionWarning, MessageIcon::Warning, false);
      return true;
    });
  };
}

TWorkerPasswordPrompt DispatchedPasswordPrompt(IJobListView& view, platform::Dispatcher dispatch) {
  return [&view, dispatch](const std::string& path,
                           platform::TBackgroundWorker& worker) -> std::optional<std::string> {
    std::optional<std::optional<std::string>> answer = AskOnUiThread<std::optional<std::string>>(
        dispatch, worker,
        [&view, path]() -> std::optional<std::optional<std::string>> { return view.AskPassword(path); });
    // The outer optional is empty when the worker was cancelled, the inner one when the user
    // skipped the file; the caller sees both as no password.
    return answer ? std::move(*answer) : std::nullopt;
  };
}

void StartAddFiles(TJobListController& logic, IJobListView& view, std::vector<std::string> paths,
                   PageChoice pagesToRemove, std::string decimalSeparator, TWorkerWarning warn,
                   TWorkerPasswordPrompt ask) {
  // The work must not be replaced while a worker is still running it.
  if (logic.AnyWorkerBusy() || paths.empty()) return;
  view.ShowProgress(true);
  // The size has to be read before paths is moved into the work below.
  view.SetProgressRange(0, static_cast<int>(paths.size()));
  view.SetProgressPosition(0);
  platform::TBackgroundWorker& worker = logic.BackgroundWorkerAddFiles();
  worker.OnWork = [&logic, &view, paths = std::move(paths), pages = std::move(pagesToRemove),
                   separator = std::move(decimalSeparator), warn = std::move(warn),
                   ask = std::move(ask)](platform::TBackgroundWorker& w) {
    int position = 0;
    for (const std::string& path : paths) {
      const bool duplicate = logic.IsDuplicate(path);
      if (w.CancellationPending()) {
        w.AcceptCancellation();
        return;
      }
      view.SetStatusPanel(1, "Status: Wait...");
      if (!duplicate)
        AnalyseAndAdd(
            logic, path, pages, separator, [&](const std::string& t) { warn(t, w); }, {}, WorkerAsk(ask, w));
      const int rows = logic.RowCount();
      view.ScrollRowIntoView(rows - 1);
      // Duplicates and refused files advance the bar too, so three paths with one duplicate still
      // end at 3.
      view.SetProgressPosition(++position);
      view.SetStatusPanel(0, "File Count: " + std::to_string(rows));
    }
  };
  worker.Start();
}

void StartAddFolder(TJobListController& logic, IJobListView& view, std::string folder, bool includeSubfolders,
                    PageChoice pagesToRemove, std::string decimalSeparator, TWorkerWarning warn,
                    TWorkerPasswordPrompt ask) {
  if (logic.AnyWorkerBusy()) return;
  platform::TBackgroundWorker& worker = logic.BackgroundWorkerAddDir();
  worker.OnWork = [&logic, &view, folder = std::move(folder), includeSubfolders,
                   pages = std::move(pagesToRemove), separator = std::move(decimalSeparator),
                   warn = std::move(warn), ask = std::move(ask)](platform::TBackgroundWorker& w) {
    std::vector<std::string> candidates;
    if (!folder.empty()) {
      if (includeSubfolders)
        FindFiles(candidates, folder, kPdfMask);
      else
        FindFileInDir(candidates, folder, kPdfMask);
    }
    // The search finishes before the first analysis, which is what makes a total available for the
    // status text.
    const std::string total = std::to_string(candidates.size());
    std::size_t k = 0;
    for (const std::string& path : candidates) {
      view.SetStatusPanel(1, "Status: wait..." + std::to_string(++k) + "/" + total);
      const bool duplicate = logic.IsDuplicate(path);
      if (w.CancellationPending()) {
        w.AcceptCancellation();
        // Leaves the loop, not the function, so the status panel goes back to ready after a
        // cancellation too.
        break;
      }
      if (duplicate) continue;
      AnalyseAndAdd(
          logic, path, pages, separator, [&](const std::string& t) { warn(t, w); }, folder,
          WorkerAsk(ask, w));
      const int rows = logic.RowCount();
      view.ScrollRowIntoView(rows - 1);
      view.SetStatusPanel(0, "File Count: " + std::to_string(rows));
    }
    view.SetStatusPanel(1, "Status: Ready.");
  };
  worker.Start();
}

void DropFiles(TJobListController& logic, IJobListView& view, const std::vector<std::string>& paths,
               const PageChoice& pagesToRemove, const std::string& decimalSeparator,
               const std::function<std::optional<std::string>(const std::string& path)>& ask) {
  if (logic.AnyWorkerBusy()) return;
  bool any = false;
  for (const std::string& path : paths) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), Lower);
    std::error_code ec;
    // A missing path ending in ".pdf" is not a folder, so it goes on to the analysis and gets a
    // refusal warning.
    if (ext != ".pdf" || fs::is_directory(path, ec) || logic.IsDuplicate(path)) continue;
    AnalyseAndAdd(
        logic, path, pagesToRemove, decimalSeparator,
        [&](const std::string& t) { view.ShowMessage(t, kCaptionWarning, MessageIcon::Warning, false); }, {},
        ask);
    // A refused file adds no row, so the list may still be empty here.
    if (logic.RowCount() > 0) view.SetCommandEnabled(Command::ClearAll, true);
    any = true;
  }
  if (any) view.SetStatusPanel(0, "File Count: " + std::to_string(logic.RowCount()));
}

}  // namespace leafcutter::app
