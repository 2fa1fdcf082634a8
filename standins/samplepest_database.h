// The sample pest's database: a QXFILE.DAT and QXINFO.DAT that know the
// file of samplepest.exe (the stand-in a test starts as a running pest), built
// from samplepest_signatures.csv and samplepest_info.csv. For tests that
// need the real running program found by its checksums.
#pragma once

#include <string>

namespace qx::standins {

constexpr char kSamplePestName[] = "Trojan.SamplePest";
constexpr int kSamplePestId = 101;
constexpr char kSamplePestFile[] = "samplepest.exe";
constexpr char kSamplePestStopEvent[] = "QuellixSamplePestStop";

// Writes "QXFILE.DAT" and "QXINFO.DAT" into the existing folder `folder`
// (a path ending in a separator or not), the signature taken from the file
// at `pest_path` (usually the build's samplepest.exe; any file works). False
// with a reason when the file cannot be read or a data file written.
bool WriteSamplePestDatabase(const std::string& pest_path, const std::string& folder, std::string* error);

}  // namespace qx::standins
