/*
 * Builds the sample pest's two data files from the embedded CSV tables: the signature table is
 * read with a head reader bound to pest_path, the info table as it is, and each is encoded and
 * written into the folder, QXFILE.DAT first.
 */
#include "standins/samplepest_database.h"

#include <vector>

#include "standins/samplepest_csv.h"
#include "tools/qxdat/data_writer.h"
#include "tools/qxdat/file_io.h"
#include "tools/qxdat/source_tables.h"

namespace qx::standins {
namespace {

// An empty folder gives the bare name; a separator is added only when the folder does not already
// end in one, e.g. C:\db becomes C:\db/QXFILE.DAT.
std::string InFolder(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

}  // namespace

bool WriteSamplePestDatabase(const std::string& pest_path, const std::string& folder, std::string* error) {
  // The CSV names the pest's file as "file:samplepest.exe"; whatever path
  // it gives, the head comes from pest_path.
  const dat::HeadReader read_head = [&pest_path](const std::string&, size_t limit, std::vector<uint8_t>* head,
                                                 uint64_t* size, std::string* reason) {
    return dat::ReadFileHead(pest_path, limit, head, size, reason);
  };
  std::vector<SignatureRecord> signatures;
  std::vector<PestInfoRecord> infos;
  std::vector<dat::SourceError> warnings;
  dat::SourceError source_error;
  if (!dat::ReadSignatureTable(kSamplePestSignaturesCsv, read_head, &signatures, &source_error)) {
    *error = source_error.Format("samplepest_signatures.csv");
    return false;
  }
  if (!dat::ReadPestInfoTable(kSamplePestInfoCsv, &infos, &warnings, &source_error)) {
    *error = source_error.Format("samplepest_info.csv");
    return false;
  }
  // The && stops at the first failed write, so QXINFO.DAT is not written when QXFILE.DAT fails,
  // and error holds the writer's reason.
  return dat::WriteFileReplacing(InFolder(folder, "QXFILE.DAT"), dat::BuildSignatureFile(signatures), error) &&
         dat::WriteFileReplacing(InFolder(folder, "QXINFO.DAT"), dat::BuildPestInfoFile(infos), error);
}

}  // namespace qx::standins
