// The qxdat commands. Each takes the arguments after its name, writes
// results to out and diagnostics to err, and returns the exit status.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qx::dat {

// Exit statuses besides a data-file result code (verify and dump exit with
// the reader's code, 0 to 6).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // an output could not be written
constexpr int kExitUsage = 2;   // bad arguments or bad input

using CommandArgs = std::vector<std::string>;

int RunBuildSignatures(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunBuildInfo(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunBuildTwexc(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunBuildCookies(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunDump(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunVerify(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunChecksum(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunGenSamples(const CommandArgs& args, std::ostream& out, std::ostream& err);

// The cookie cleaner's spyware.dat (an archive, not a data file of the
// engine's kind): whether a file's first bytes start a ZIP archive, and its
// dump with the password; exits 0, or 3 when it cannot be read.
bool LooksLikeZip(const std::vector<uint8_t>& head);
int DumpCookies(const std::string& path, const std::string& password, std::ostream& out, std::ostream& err);

// Help texts: the overview, and one per command (null for an unknown name).
const char* GeneralHelp();
const char* CommandHelp(const std::string& command);

// Prints "qxdat CMD: message" and a pointer to the command's help; returns
// kExitUsage.
int UsageError(const std::string& command, const std::string& message, std::ostream& err);

}  // namespace qx::dat
