// build-signatures, build-info, build-twexc: a CSV source in, a data file out.
#include <algorithm>
#include <filesystem>

#include "common/format/pest_file.h"
#include "common/zq/zq_block.h"
#include "tools/qxdat/commands.h"
#include "tools/qxdat/data_writer.h"
#include "tools/qxdat/file_io.h"
#include "tools/qxdat/options.h"
#include "tools/qxdat/source_tables.h"

namespace qx::dat {
namespace {

namespace fs = std::filesystem;

// The three data files that share the build path in RunBuild.
enum class Target { kSignatures, kInfo, kTwexc };

// command names the subcommand in help and usage errors; default_output is the file written when
// --output is absent.
struct TargetInfo {
  const char* command;
  const char* default_output;
};

// kTwexc breaks out to the final return, so the function returns a value on every path.
TargetInfo InfoOf(Target t) {
  switch (t) {
    case Target::kSignatures:
      return {"build-signatures", "QXFILE.DAT"};
    case Target::kInfo:
      return {"build-info", "QXINFO.DAT"};
    case Target::kTwexc:
      break;
  }
  return {"build-twexc", "twexc.dat"};
}

// Paths in file: references are relative to the CSV's folder.
HeadReader ReaderBeside(const std::string& csv_path) {
  // The folder is captured by value and is empty when the CSV path has none. In that case a
  // relative reference is passed on as given, so it resolves against the current directory.
  const fs::path folder = fs::path(csv_path).parent_path();
  return [folder](const std::string& path, size_t limit, std::vector<uint8_t>* head, uint64_t* size,
                  std::string* reason) {
    const fs::path p(path);
    // For example, with source "src/sigs.csv", the reference "a.bin" is read as "src/a.bin", and
    // an absolute reference is used unchanged.
    const fs::path full = p.is_absolute() || folder.empty() ? p : folder / p;
    return ReadFileHead(full.string(), limit, head, size, reason);
  };
}

// Builds the image from the table; returns false after printing the errors.
bool BuildFromSource(Target target, const std::string& source, const std::string& text,
                     const zq::EncodeOptions& encode, std::vector<uint8_t>* image, size_t* records,
                     std::ostream& err) {
  SourceError error;
  std::vector<SourceError> warnings;
  bool ok = false;
  switch (target) {
    case Target::kSignatures: {
      std::vector<SignatureRecord> table;
      ok = ReadSignatureTable(text, ReaderBeside(source), &table, &error);
      // The image is built only when the table parsed and has rows, but records is set either way
      // so the empty-table check below can see a count of 0.
      if (ok && !table.empty()) *image = BuildSignatureFile(table, encode);
      *records = table.size();
      break;
    }
    case Target::kInfo: {
      std::vector<PestInfoRecord> table;
      ok = ReadPestInfoTable(text, &table, &warnings, &error);
      if (ok && !table.empty()) *image = BuildPestInfoFile(table, encode);
      *records = table.size();
      break;
    }
    case Target::kTwexc: {
      std::vector<ExclusionEntry> table;
      ok = ReadTwexcTable(text, ReaderBeside(source), &table, &warnings, &error);
      if (ok && !table.empty()) *image = BuildTwexcFile(table, encode);
      *records = table.size();
      break;
    }
  }
  // Warnings are printed before the error, even when parsing failed, each marked as a warning at
  // its own line.
  for (const SourceError& w : warnings) err << SourceError{w.line, "warning: " + w.message}.Format(source) << "\n";
  if (!ok) {
    err << error.Format(source) << "\n";
    return false;
  }
  if (*records == 0) {
    // An empty table would compress to a block of decoded size 0, which every
    // reader rejects.
    err << SourceError{0, "no records; a data file needs at least one"}.Format(source) << "\n";
    return false;
  }
  return true;
}

// Parses options, reads the one CSV, builds the image, writes it, then reports the block's decoded
// size. A bad command line, an unreadable source or a bad table gives kExitUsage; only a failed
// write gives kExitFailed.
int RunBuild(Target target, const CommandArgs& argv, std::ostream& out, std::ostream& err) {
  const TargetInfo info = InfoOf(target);
  Args args;
  std::string problem;
  if (!ParseArgs(argv,
                 {{"output", 'o', true}, {"level", 0, true}, {"no-checksum", 0, false}, {"help", 'h', false}},
                 &args, &problem)) {
    return UsageError(info.command, problem, err);
  }
  if (args.Has("help")) {
    out << CommandHelp(info.command);
    return kExitOk;
  }
  if (args.positional.size() != 1) return UsageError(info.command, "expected one CSV file", err);
  zq::EncodeOptions encode;
  // Checksums are on unless --no-checksum is given.
  encode.checksum = !args.Has("no-checksum");
  if (args.Has("level")) {
    const std::string level = args.Get("level");
    // Only one digit from 1 to 9 is allowed, so "0", "10" and "" are refused.
    if (level.size() != 1 || level[0] < '1' || level[0] > '9') {
      return UsageError(info.command, "--level must be 1 to 9, not \"" + level + "\"", err);
    }
    encode.level = level[0] - '0';
  }
  const std::string source = args.positional[0];
  const std::string output = args.Get("output", info.default_output);

  std::string text;
  std::string reason;
  if (!ReadTextFile(source, &text, &reason)) {
    err << "qxdat: cannot read " << source << ": " << reason << "\n";
    // An unreadable source counts as a usage problem, like a bad table, not as kExitFailed.
    return kExitUsage;
  }
  std::vector<uint8_t> image;
  size_t records = 0;
  if (!BuildFromSource(target, source, text, encode, &image, &records, err)) return kExitUsage;
  if (!WriteFileReplacing(output, image, &reason)) {
    err << "qxdat: cannot write " << output << ": " << reason << "\n";
    return kExitFailed;
  }
  // The compressed block starts after the data file's header. At most zq::kHeaderSize bytes of it
  // are copied, so the block header can be descrambled without changing image.
  const uint8_t* block = image.data() + pest_file::kHeaderSize;
  std::vector<uint8_t> plain(block, block + std::min<size_t>(image.size() - pest_file::kHeaderSize, zq::kHeaderSize));
  // The twexc block is stored unscrambled; the other two must be descrambled before DecodedSize
  // can read their block header.
  if (target != Target::kTwexc) pest_file::Descramble(plain.data(), plain.size());
  out << "wrote " << output << ": " << records << " records, " << image.size() << " bytes (block decodes to "
      << zq::DecodedSize(plain.data(), plain.size()) << " bytes)\n";
  return kExitOk;
}

}  // namespace

// Each of the three entry points only selects its Target for RunBuild.
int RunBuildSignatures(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  return RunBuild(Target::kSignatures, args, out, err);
}

int RunBuildInfo(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  return RunBuild(Target::kInfo, args, out, err);
}

int RunBuildTwexc(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  return RunBuild(Target::kTwexc, args, out, err);
}

}  // namespace qx::dat
