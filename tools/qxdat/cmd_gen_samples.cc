// gen-samples: writes the harmless sample files that the sample database
// describes.
#include <filesystem>
#include <system_error>

#include "common/base/crc32.h"
#include "tools/qxdat/commands.h"
#include "tools/qxdat/file_io.h"
#include "tools/qxdat/options.h"
#include "tools/qxdat/report.h"
#include "tools/qxdat/sample_files.h"
#include "tools/qxdat/source_tables.h"

namespace qx::dat {

// Writes each catalog sample into the folder as its name plus ext. For each, it prints the CRC-32
// of its first kHeadChecksumBytes bytes, its size and its path, the same columns the checksum
// command prints.
int RunGenSamples(const CommandArgs& argv, std::ostream& out, std::ostream& err) {
  Args args;
  std::string problem;
  if (!ParseArgs(argv, {{"ext", 0, true}, {"help", 'h', false}}, &args, &problem)) {
    return UsageError("gen-samples", problem, err);
  }
  if (args.Has("help")) {
    out << CommandHelp("gen-samples");
    return kExitOk;
  }
  if (args.positional.size() != 1) return UsageError("gen-samples", "expected one folder", err);
  std::string ext = args.Get("ext", ".bin");
  // A missing dot is added, so "dat" becomes ".dat"; an empty --ext writes files without an
  // extension.
  if (!ext.empty() && ext[0] != '.') ext.insert(0, ".");

  const std::filesystem::path folder(args.positional[0]);
  std::error_code ec;
  // An existing folder is not an error here, so the command can rewrite samples in place.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    err << "qxdat: cannot create " << folder.string() << ": " << ec.message() << "\n";
    return kExitFailed;
  }
  for (const SampleSpec& spec : SampleCatalog()) {
    std::vector<uint8_t> content;
    SampleContent(spec.name, &content);
    const std::string path = (folder / (std::string(spec.name) + ext)).string();
    std::string reason;
    // The first write failure stops the run; the samples already written stay.
    if (!WriteFileReplacing(path, content, &reason)) {
      err << "qxdat: cannot write " << path << ": " << reason << "\n";
      return kExitFailed;
    }
    // A sample shorter than the checksum window is summed whole.
    const size_t head = content.size() < kHeadChecksumBytes ? content.size() : kHeadChecksumBytes;
    out << Hex32(Crc32(content.data(), head)) << "  " << content.size() << "  " << path << "\n";
  }
  return kExitOk;
}

}  // namespace qx::dat
