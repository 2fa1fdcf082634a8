// checksum: the identity checksum (pvt, HeadCrc) and size of files.
#include "tools/qxdat/commands.h"
#include "tools/qxdat/file_io.h"
#include "tools/qxdat/options.h"
#include "tools/qxdat/report.h"
#include "tools/qxdat/source_tables.h"

#include "common/base/crc32.h"

namespace qx::dat {

// Prints, for each file, the CRC-32 of its first kHeadChecksumBytes bytes, its full size and its
// path. An unreadable file is reported and skipped, the remaining files are still printed, and the
// result becomes kExitUsage.
int RunChecksum(const CommandArgs& argv, std::ostream& out, std::ostream& err) {
  Args args;
  std::string problem;
  if (!ParseArgs(argv, {{"help", 'h', false}}, &args, &problem)) return UsageError("checksum", problem, err);
  if (args.Has("help")) {
    out << CommandHelp("checksum");
    return kExitOk;
  }
  if (args.positional.empty()) return UsageError("checksum", "expected at least one file", err);
  int status = kExitOk;
  for (const std::string& path : args.positional) {
    std::vector<uint8_t> head;
    uint64_t size = 0;
    std::string reason;
    // Only the head is read for the CRC, while size receives the size of the whole file.
    if (!ReadFileHead(path, kHeadChecksumBytes, &head, &size, &reason)) {
      err << "qxdat: cannot read " << path << ": " << reason << "\n";
      status = kExitUsage;
      continue;
    }
    out << Hex32(Crc32(head.data(), head.size())) << "  " << size << "  " << path << "\n";
  }
  return status;
}

}  // namespace qx::dat
