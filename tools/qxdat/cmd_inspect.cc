// dump and verify: read a data file as the suite's readers do.
#include "common/format/pest_file.h"
#include "crumbwatch/cookie_list.h"
#include "tools/qxdat/commands.h"
#include "tools/qxdat/file_io.h"
#include "tools/qxdat/inspect.h"
#include "tools/qxdat/options.h"
#include "tools/qxdat/report.h"

namespace qx::dat {
namespace {

// Returns true with kUnknown when --kind is absent. On a bad name it stores the usage error's code
// in status and returns false, so the caller only needs to return status.
bool KindOption(const Args& args, const char* command, FileKind* kind, std::ostream& err, int* status) {
  *kind = FileKind::kUnknown;
  if (!args.Has("kind")) return true;
  if (!ParseKindName(args.Get("kind"), kind)) {
    *status = UsageError(command, "--kind must be signatures, info or twexc, not \"" + args.Get("kind") + "\"", err);
    return false;
  }
  return true;
}

}  // namespace

int RunDump(const CommandArgs& argv, std::ostream& out, std::ostream& err) {
  Args args;
  std::string problem;
  if (!ParseArgs(argv, {{"json", 0, false}, {"kind", 0, true}, {"password", 0, true}, {"help", 'h', false}}, &args,
                 &problem)) {
    return UsageError("dump", problem, err);
  }
  if (args.Has("help")) {
    out << CommandHelp("dump");
    return kExitOk;
  }
  if (args.positional.size() != 1) return UsageError("dump", "expected one data file", err);
  // --kind cookies or any --password sends the file to the archive dump before KindOption runs, so
  // "cookies" never reaches ParseKindName.
  if (args.Get("kind") == "cookies" || args.Has("password")) {
    return DumpCookies(args.positional[0], args.Get("password", crumbwatch::kDefaultArchivePassword), out, err);
  }
  FileKind kind;
  int status = 0;
  if (!KindOption(args, "dump", &kind, err, &status)) return status;

  const std::string& path = args.positional[0];
  std::vector<uint8_t> file;
  std::string reason;
  if (!ReadWholeFile(path, &file, &reason)) {
    err << "qxdat: cannot read " << path << ": " << reason << "\n";
    return kDatCannotOpen;
  }
  // Without --kind, a file starting with a zip signature is dumped as the cookie archive with the
  // default password; giving --kind turns this detection off.
  if (kind == FileKind::kUnknown && LooksLikeZip(file)) {
    return DumpCookies(path, crumbwatch::kDefaultArchivePassword, out, err);
  }
  const FileReport report = Inspect(file, kind, path);
  if (args.Has("json")) {
    WriteJsonReport(report, path, out);
  } else {
    WriteTextReport(report, path, out);
  }
  // The exit status is the inspection's own code, so a damaged file makes dump fail even though
  // its report was printed.
  return report.code;
}

int RunVerify(const CommandArgs& argv, std::ostream& out, std::ostream& err) {
  Args args;
  std::string problem;
  if (!ParseArgs(argv, {{"kind", 0, true}, {"help", 'h', false}}, &args, &problem)) {
    return UsageError("verify", problem, err);
  }
  if (args.Has("help")) {
    out << CommandHelp("verify");
    return kExitOk;
  }
  if (args.positional.empty()) return UsageError("verify", "expected a data file", err);
  FileKind kind;
  int status = 0;
  if (!KindOption(args, "verify", &kind, err, &status)) return status;

  // Holds the first non-ok code; later files are still checked and printed. For files that are ok,
  // corrupt, then unreadable, the corrupt file's code is returned.
  int first_failure = kDatOk;
  for (const std::string& path : args.positional) {
    std::vector<uint8_t> file;
    std::string reason;
    // The code starts as kDatCannotOpen so a read failure reports it. reason is cleared on
    // success, so only read errors print a reason.
    int32_t code = kDatCannotOpen;
    if (ReadWholeFile(path, &file, &reason)) {
      code = Inspect(file, kind, path).code;
      reason.clear();
    }
    out << path << ": " << code << " (" << DatCodeMeaning(code) << ")";
    if (!reason.empty()) out << ": " << reason;
    out << "\n";
    if (first_failure == kDatOk) first_failure = code;
  }
  return first_failure;
}

}  // namespace qx::dat
