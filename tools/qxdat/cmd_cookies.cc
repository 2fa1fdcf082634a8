// build-cookies, and dump for the cookie cleaner's spyware.dat.
#include <cstdio>
#include <vector>

#include "common/format/pest_file.h"
#include "common/zip/zip_reader.h"
#include "common/zip/zip_writer.h"
#include "crumbwatch/cookie_list.h"
#include "tools/qxdat/commands.h"
#include "tools/qxdat/cookie_lists.h"
#include "tools/qxdat/file_io.h"
#include "tools/qxdat/options.h"

namespace qx::dat {
namespace {

// Reads a source and builds its member; false after printing the problem.
bool MemberFrom(const std::string& source,
                bool (*build)(const std::string&, std::string*, size_t*, SourceError*), std::string* member,
                size_t* rules, std::ostream& err) {
  // build is BuildCookieListMember or BuildKeepListMember. It turns the CSV text into the member's
  // text and reports how many rules it held.
  std::string text;
  std::string reason;
  if (!ReadTextFile(source, &text, &reason)) {
    err << "qxdat: cannot read " << source << ": " << reason << "\n";
    return false;
  }
  SourceError error;
  if (!build(text, member, rules, &error)) {
    err << error.Format(source) << "\n";
    return false;
  }
  return true;
}

// The member's text; false when it is missing or cannot be unpacked.
bool ReadMember(ZipReader* reader, const char* member, const std::string& password, std::string* text) {
  // The first entry with a matching name is used. If unpacking that entry fails, the function
  // returns false without looking for a later entry of the same name.
  std::string name;
  for (uint32_t i = 0; i < reader->Count(); ++i) {
    if (!reader->EntryInfo(i, &name, nullptr) || name != member) continue;
    std::vector<uint8_t> bytes;
    if (!reader->ExtractToMemoryWithPassword(i, password, &bytes)) return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
  }
  return false;
}

}  // namespace

// Needs exactly two CSV files, the cookie list first and the keep list second. Builds both
// members, packs them into one password-protected archive and writes it over the output.
int RunBuildCookies(const CommandArgs& argv, std::ostream& out, std::ostream& err) {
  Args args;
  std::string problem;
  if (!ParseArgs(argv, {{"output", 'o', true}, {"password", 0, true}, {"help", 'h', false}}, &args, &problem)) {
    return UsageError("build-cookies", problem, err);
  }
  if (args.Has("help")) {
    out << CommandHelp("build-cookies");
    return kExitOk;
  }
  if (args.positional.size() != 2) {
    return UsageError("build-cookies", "expected the cookie list and the keep list (two CSV files)", err);
  }
  // The password defaults to the built-in one; an explicit empty one is refused.
  const std::string password = args.Get("password", crumbwatch::kDefaultArchivePassword);
  if (password.empty()) return UsageError("build-cookies", "--password cannot be empty", err);
  const std::string output = args.Get("output", crumbwatch::kCookieDataFileName);

  std::string cookies, keep;
  size_t cookie_rules = 0, keep_rules = 0;
  // The keep list is not read when the cookie list already failed, so only the first problem is
  // printed.
  if (!MemberFrom(args.positional[0], BuildCookieListMember, &cookies, &cookie_rules, err) ||
      !MemberFrom(args.positional[1], BuildKeepListMember, &keep, &keep_rules, err)) {
    return kExitUsage;
  }
  // Both members are deflated and protected with the same password.
  const std::vector<ZipWriteEntry> entries = {
      {crumbwatch::kCookieListMember, cookies, ZipWriteEntry::Method::kDeflated, password},
      {crumbwatch::kKeepListMember, keep, ZipWriteEntry::Method::kDeflated, password},
  };
  // Written beside the output first, so a failed write leaves the old file.
  const std::string temp = output + ".tmp";
  // After the zip is written to the temp file, it is read back and written over the output. The
  // temp file is removed on both the failure and the success path.
  std::vector<uint8_t> archive;
  std::string reason;
  if (!WriteZip(temp, entries) || !ReadWholeFile(temp, &archive, &reason) ||
      !WriteFileReplacing(output, archive, &reason)) {
    std::remove(temp.c_str());
    // reason can be empty here, because WriteZip reports failure without a reason.
    err << "qxdat: cannot write " << output << (reason.empty() ? "" : ": " + reason) << "\n";
    return kExitFailed;
  }
  std::remove(temp.c_str());
  out << "wrote " << output << ": " << cookie_rules << " cookie rules, " << keep_rules << " keep rules, "
      << archive.size() << " bytes\n";
  return kExitOk;
}

// The signature is "PK" followed by 3,4 (a local file header) or 5,6 (an end-of-central-directory
// record, as an empty archive starts).
bool LooksLikeZip(const std::vector<uint8_t>& head) {
  return head.size() >= 4 && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

// Both members must be present and unpack with the password; otherwise kDatCorrupt is returned
// without printing any part of the archive.
int DumpCookies(const std::string& path, const std::string& password, std::ostream& out, std::ostream& err) {
  ZipReader reader;
  if (!reader.Open(path)) {
    err << "qxdat: " << path << " is no readable archive\n";
    return kDatCorrupt;
  }
  std::string cookies, keep;
  for (const char* member : {crumbwatch::kCookieListMember, crumbwatch::kKeepListMember}) {
    // Comparing the pointers is enough here, because member is always one of the two constants in
    // the loop's own list.
    std::string* text = member == crumbwatch::kCookieListMember ? &cookies : &keep;
    if (!ReadMember(&reader, member, password, text)) {
      err << "qxdat: " << path << ": member \"" << member
          << "\" is missing or cannot be unpacked (damaged, or another password)\n";
      return kDatCorrupt;
    }
  }
  WriteCookieDump(path, cookies, keep, out);
  return kDatOk;
}

}  // namespace qx::dat
