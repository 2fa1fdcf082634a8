// Help texts of qxdat.
#include <cstring>

#include "tools/qxdat/commands.h"

namespace qx::dat {
namespace {

// Pairs a command name with its whole help text, which ends in a line feed and is printed as is.
struct Help {
  const char* command;
  const char* text;
};

// One entry for each of the eight commands; the build-info and build-twexc texts refer back to
// build-signatures for their options, so changes to those options should be made in all three.
const Help kHelps[] = {
    {"build-signatures",
     "usage: qxdat build-signatures SRC.csv [-o QXFILE.DAT] [--level N] [--no-checksum]\n"
     "\n"
     "Builds the signature database from a CSV table with the columns\n"
     "  pest_id     (required) decimal, or 0x-hex taken as the 32-bit pattern\n"
     "  name        (required) the pest's name, 1 to 255 characters\n"
     "  pvt         (required) identity checksum: NUMBER, file:PATH or sample:NAME,\n"
     "              the last two meaning the CRC-32 of the first min(size, 2047)\n"
     "              bytes of that file; a leading ~ stores the complement\n"
     "  image_crc   checksum of the first 4096 bytes of the image in memory, same\n"
     "              forms (4096-byte window); empty: 0, none\n"
     "  file_size   bytes; empty: the size of pvt's file (needed when pvt is a number)\n"
     "  opaque_hex  bytes stored in the record and skipped by readers, e.g. \"01 02 ff\"\n"
     "PATH is relative to the CSV's folder. Lines starting with # are comments.\n"
     "\n"
     "  -o, --output FILE  where to write (default QXFILE.DAT); written to a\n"
     "                     temporary file beside it, then renamed\n"
     "  --level N          compression effort, 1 (fast) to 9 (best, default)\n"
     "  --no-checksum      leave the block's checksum of the decoded data out\n"},
    {"build-info",
     "usage: qxdat build-info SRC.csv [-o QXINFO.DAT] [--level N] [--no-checksum]\n"
     "\n"
     "Builds the pest information database from a CSV table with the columns\n"
     "  pest_id (required), category, description, author, release_date, extra\n"
     "Missing columns and empty fields give empty texts. A repeated pest_id is\n"
     "reported as a warning: lookups only ever find the first.\n"
     "Options as for build-signatures (default output QXINFO.DAT).\n"},
    {"build-twexc",
     "usage: qxdat build-twexc SRC.csv [-o twexc.dat] [--level N] [--no-checksum]\n"
     "\n"
     "Builds the keylogger detector's exclusion file from a CSV table with the\n"
     "columns\n"
     "  head_crc  checksum of the excluded file as for pvt (NUMBER, file:PATH,\n"
     "            sample:NAME, optional ~); empty or 0: any file\n"
     "  name      the module name the record excludes; empty: any name\n"
     "Options as for build-signatures (default output twexc.dat).\n"},
    {"build-cookies",
     "usage: qxdat build-cookies COOKIES.csv KEEP.csv [-o spyware.dat] [--password PW]\n"
     "\n"
     "Builds the cookie cleaner's spyware.dat: a ZIP archive whose members \"c\"\n"
     "(the cookie list) and \"co\" (the keep list) are encrypted with the\n"
     "password. COOKIES.csv has the columns\n"
     "  pattern   searched in cookie file names from their \"@\" on; no comma\n"
     "  note      optional text kept with the rule\n"
     "KEEP.csv has the columns site, name (no commas) and marker: a cookie whose\n"
     "content holds a marker is never deleted. Letter case does not matter; a\n"
     "line may be at most 511 characters.\n"
     "\n"
     "  -o, --output FILE  where to write (default spyware.dat)\n"
     "  --password PW      archive password (default the program's built-in one,\n"
     "                     qxCrumb2003)\n"},
    {"dump",
     "usage: qxdat dump FILE [--json] [--kind signatures|info|twexc|cookies]\n"
     "                  [--password PW]\n"
     "\n"
     "Shows the header (magic, check value stored and computed, version marker\n"
     "and its date, kind, record count, block length), the block header, the\n"
     "reader's result code and the records. The kind comes from the header's\n"
     "kind field unless --kind says otherwise. Exits with the result code.\n"
     "A ZIP archive (or --kind cookies, or --password) is read as the cookie\n"
     "cleaner's spyware.dat: its rules as the cleaner keeps them (lower-cased,\n"
     "lines it skips counted), exit 0, or 3 when a member is missing or cannot\n"
     "be unpacked with the password (default the built-in one).\n"
     "\n"
     "  --json   machine-readable output (not for spyware.dat)\n"},
    {"verify",
     "usage: qxdat verify FILE... [--kind signatures|info|twexc]\n"
     "\n"
     "Checks each file as the engine's verifier does (magic, check value,\n"
     "block, decoding, then the version marker; the exclusion file as the\n"
     "detector reads it) and prints its result code and meaning:\n"
     "  0 ok, 2 file cannot be opened, 3 corrupt, 4 not compatible,\n"
     "  5 out of memory, 6 wrong magic\n"
     "Exits with the first non-zero code, or 0.\n"},
    {"checksum",
     "usage: qxdat checksum FILE...\n"
     "\n"
     "Prints each file's identity checksum (the CRC-32 of its first\n"
     "min(size, 2047) bytes, as 0x%08X), its size and its name.\n"},
    {"gen-samples",
     "usage: qxdat gen-samples DIR [--ext .bin]\n"
     "\n"
     "Writes the harmless sample files named in samples/signatures.csv into DIR\n"
     "(created when missing): deterministic generated bytes behind the banner\n"
     "\"QUELLIX TEST SAMPLE - HARMLESS\". They are data, not programs. Prints each\n"
     "file's identity checksum, size and path.\n"
     "\n"
     "  --ext EXT   file name extension (default .bin)\n"},
};

}  // namespace

// Returns a string literal with static storage; callers must not free it. Its exit status
// paragraph matches kExitOk, kExitFailed and kExitUsage (0, 1 and 2).
const char* GeneralHelp() {
  return "usage: qxdat COMMAND [ARGS]\n"
         "\n"
         "Builds and inspects the data files of the Quellix suite.\n"
         "\n"
         "commands:\n"
         "  build-signatures SRC.csv -o QXFILE.DAT   signature database from CSV\n"
         "  build-info SRC.csv -o QXINFO.DAT         pest information database from CSV\n"
         "  build-twexc SRC.csv -o twexc.dat         keylogger exclusions from CSV\n"
         "  build-cookies C.csv K.csv -o spyware.dat cookie cleaner's lists from CSV\n"
         "  dump FILE [--json]                       show a data file and its records\n"
         "  verify FILE...                           result code of each file\n"
         "  checksum FILE...                         identity checksum and size of files\n"
         "  gen-samples DIR                          write the harmless sample files\n"
         "\n"
         "  qxdat help COMMAND, qxdat COMMAND --help   help on one command\n"
         "  qxdat --version                            version\n"
         "\n"
         "Exit status: 0 success; 2 bad arguments or input; 1 an output could not\n"
         "be written; verify and dump exit with the file's result code.\n";
}

const char* CommandHelp(const std::string& command) {
  // Scans every entry in array order, so with duplicate names the first would win.
  for (const Help& h : kHelps) {
    // The comparison is exact and case-sensitive: "Dump" finds nothing.
    if (command == h.command) return h.text;
  }
  // Callers must check for null before printing, as an unknown command has no text.
  return nullptr;
}

// For the command "dump" and the message "missing FILE", writes "qxdat dump: missing FILE" and
// "(see qxdat dump --help)" on two lines.
int UsageError(const std::string& command, const std::string& message, std::ostream& err) {
  err << "qxdat " << command << ": " << message << "\n"
      << "(see qxdat " << command << " --help)\n";
  // Always returns kExitUsage (2), so a command can return the call's result directly as its exit
  // status.
  return kExitUsage;
}

}  // namespace qx::dat
