/*
 * Reads the startup locations named in the tables below into StartupLocation objects and removes
 * the entries whose path matches a pest's path. Build fills a StartupLocationSet in a fixed order:
 * each Run key through RegistryLocation::ReadRunKey, each open-command key through
 * OpenCommandLocation::Read together with the text it would be reset to, and, when asked, each
 * Startup folder named under kUserShellFoldersKey through FolderLocation::Walk. Every location
 * keeps parallel path and record vectors per ReferenceList, so index i of paths(list) and
 * records(list) describe the same entry. Clean then walks the three lists in that order and counts
 * the deletions, rewrites and file removals that succeed.
 */
#include "memcheck/startup_cleaner.h"

#include <deque>
#include <utility>

namespace qx::memcheck {
namespace {

using port::RegistryRoot;
using port::RegistryType;

struct KeyName {
  RegistryRoot root;
  const char* path;
};

// Read by Build in this order; each entry gives one RegistryLocation.
constexpr KeyName kRunKeys[] = {
    {RegistryRoot::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {RegistryRoot::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
    {RegistryRoot::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\run"},
    {RegistryRoot::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {RegistryRoot::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {RegistryRoot::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {RegistryRoot::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
};

// The same file types are listed under two roots, so one key may be read twice; Clean re-reads the
// value before writing, so only the first write goes through.
constexpr KeyName kOpenCommandKeys[] = {
    {RegistryRoot::kClassesRoot, "exefile\\shell\\open\\command"},
    {RegistryRoot::kClassesRoot, "comfile\\shell\\open\\command"},
    {RegistryRoot::kClassesRoot, "batfile\\shell\\open\\command"},
    {RegistryRoot::kClassesRoot, "htafile\\Shell\\Open\\Command"},
    {RegistryRoot::kClassesRoot, "piffile\\shell\\open\\command"},
    {RegistryRoot::kLocalMachine, "Software\\CLASSES\\batfile\\shell\\open\\command"},
    {RegistryRoot::kLocalMachine, "Software\\CLASSES\\comfile\\shell\\open\\command"},
    {RegistryRoot::kLocalMachine, "Software\\CLASSES\\exefile\\shell\\open\\command"},
    {RegistryRoot::kLocalMachine, "Software\\CLASSES\\htafile\\Shell\\Open\\Command"},
    {RegistryRoot::kLocalMachine, "Software\\CLASSES\\piffile\\shell\\open\\command"},
};

struct StartupFolderValue {
  RegistryRoot root;
  const char* name;
};

// Value names under kUserShellFoldersKey, each read from its own root; the data is expanded and
// walked as a folder.
constexpr StartupFolderValue kStartupFolders[] = {
    {RegistryRoot::kCurrentUser, "Startup"},
    {RegistryRoot::kLocalMachine, "Common Startup"},
};

// Clean's outer loops run over this array, so the existing references of every location are
// handled before any missing ones.
constexpr ReferenceList kBothLists[] = {ReferenceList::kExisting, ReferenceList::kMissing};

// Only string data can be a command line; ReadRunKey skips values of any other type.
bool IsString(RegistryType type) { return type == RegistryType::kString || type == RegistryType::kExpandString; }

// The text with environment references expanded when its type asks for it;
// the text as it stands when expansion fails.
std::string Expanded(const std::string& text, RegistryType type, StartupFiles& files) {
  std::string expanded;
  // Only REG_EXPAND_SZ is expanded; a kString value containing %NAME% is returned unchanged.
  if (type == RegistryType::kExpandString && files.ExpandEnvironment(text, &expanded)) return expanded;
  return text;
}

// What an hta file's open command is reset to: .hta files are run by the
// system's HTML application host, not started as programs, so the plain
// StandardOpenCommand would leave them unable to open.
std::string HtaOpenCommand(StartupFiles& files) {
  // The empty test comes first in the condition, so Exists is never asked about "\mshta.exe"
  // alone. With SystemFolder C:\Windows\System32 the result is "C:\Windows\System32\mshta.exe"
  // followed by a blank and StandardOpenCommand.
  const std::string host = files.SystemFolder() + "\\mshta.exe";
  if (files.SystemFolder().empty() || !files.Exists(host)) return StandardOpenCommand;
  return "\"" + host + "\" " + StandardOpenCommand;
}

bool IsHtaKey(const std::string& key) {
  // Only the exact spellings "htafile" and "HTAFILE" match; every hta entry in kOpenCommandKeys
  // uses the lower-case one.
  return key.find("htafile") != std::string::npos || key.find("HTAFILE") != std::string::npos;
}

}  // namespace

// --- PortStartupSettings -----------------------------------------------------

bool PortStartupSettings::VisitValues(RegistryRoot root, const std::string& key,
                                      const std::function<bool(const port::RegistryEntry&)>& visit) {
  // Passes the header's limits and this object's registry view, so each view reads its own copy of
  // a key.
  return port::VisitRegistryValues(root, key, kMaxValuesPerKey, kMaxStartupText, visit, view_);
}

port::RegistryRead PortStartupSettings::ReadString(RegistryRoot root, const std::string& key,
                                                   const std::string& value, std::string* out, RegistryType* type) {
  return port::ReadRegistryString(root, key, value, kMaxStartupText + 1, out, type, view_);
}

bool PortStartupSettings::DeleteValue(RegistryRoot root, const std::string& key, const std::string& value) {
  return port::DeleteRegistryValue(root, key, value, view_);
}

bool PortStartupSettings::WriteString(RegistryRoot root, const std::string& key, const std::string& value,
                                      const std::string& data) {
  // Writes the data as REG_SZ whatever type the value had before.
  return port::WriteRegistryString(root, key, value, data, RegistryType::kString, false, view_);
}

// --- locations ---------------------------------------------------------------

void RegistryLocation::Add(ReferenceList list, std::string path, RegistryRecord record) {
  // Path and record are pushed together, so both vectors of a list stay the same length and index
  // i pairs them; Clean relies on this.
  paths_[Index(list)].push_back(std::move(path));
  records_[Index(list)].push_back(std::move(record));
}

std::unique_ptr<RegistryLocation> RegistryLocation::ReadRunKey(RegistryRoot root, const std::string& key,
                                                               StartupSettings& settings, StartupFiles& files) {
  // VisitValues' result is ignored, so a key that cannot be opened yields an empty location, never
  // an invalid one.
  std::unique_ptr<RegistryLocation> location(new RegistryLocation(kAllValues));
  settings.VisitValues(root, key, [&](const port::RegistryEntry& entry) {
    // Data too long to be a command line, and non-string data, start nothing.
    if (!entry.complete || !IsString(entry.type)) return true;
    // Classified as a command: for C:\app\x.exe /s the path is C:\APP\X.EXE, with everything from
    // the first blank after the last full stop dropped.
    Reference reference = ClassifyReference(Expanded(entry.data, entry.type, files), StartupText::kCommand, files);
    // Texts that neither exist nor look like a file path are not recorded.
    if (reference.kind == ReferenceKind::kNone) return true;
    // The record keeps entry.data as stored, unexpanded, while the path comes from the expanded
    // text.
    location->Add(reference.kind == ReferenceKind::kExisting ? ReferenceList::kExisting : ReferenceList::kMissing,
                  std::move(reference.path), RegistryRecord{root, key, entry.name, entry.data});
    // Returning true keeps the visit going over every value.
    return true;
  });
  return location;
}

std::unique_ptr<OpenCommandLocation> OpenCommandLocation::Read(RegistryRoot root, const std::string& key,
                                                               const std::string& replacement,
                                                               StartupSettings& settings, StartupFiles& files) {
  std::unique_ptr<OpenCommandLocation> location(new OpenCommandLocation());
  std::string command;
  RegistryType type = RegistryType::kString;
  // The empty value name reads the key's default value.
  const port::RegistryRead read = settings.ReadString(root, key, "", &command, &type);
  // A missing key gives a valid, empty location: Build keeps it, but Clean finds nothing in it.
  if (read == port::RegistryRead::kNoKey) return location;
  std::string program;
  // An unreadable value, the bare StandardOpenCommand (kStandard) or a command that does not
  // contain it (kOther) leaves nothing to reset, so Build drops the location. For "C:\x.exe" "%1"
  // %* the program is C:\x.exe.
  if (read != port::RegistryRead::kOk || ReadOpenCommand(command, &program) != OpenCommandKind::kReference) {
    location->MarkInvalid();
    return location;
  }
  // Only the program part is expanded; the record keeps the whole command as read, and Clean
  // compares against that before writing.
  program = Expanded(program, type, files);
  // The program does not go through ClassifyReference: it is listed as missing whenever it does
  // not exist, whether or not it looks like a file path, and no Windows or system folder lookup is
  // done.
  const ReferenceList list = files.Exists(program) ? ReferenceList::kExisting : ReferenceList::kMissing;
  location->Add(list, std::move(program), RegistryRecord{root, key, "", command});
  // replacements_ stays parallel to paths and records, one entry per Add.
  location->replacements_[Index(list)].push_back(replacement);
  return location;
}

std::unique_ptr<FolderLocation> FolderLocation::Read(const std::string& folder, StartupFiles& files) {
  std::unique_ptr<FolderLocation> location(new FolderLocation());
  location->Walk(folder, files);
  // A folder whose references all point at missing files, or that could not be listed, is dropped
  // as well, so its missing entries are never removed.
  if (location->paths(ReferenceList::kExisting).empty()) location->MarkInvalid();
  return location;
}

// Breadth first: the system starts what lies at the top of a Startup
// folder, so those entries are read before any subfolder's, and a full
// subfolder cannot use up the budget ahead of them.
void FolderLocation::Walk(const std::string& root, StartupFiles& files) {
  // Each pending pair is a folder and its depth below root, where root is 0.
  std::deque<std::pair<std::string, int>> pending;
  pending.emplace_back(root, 0);
  size_t entries = 0;
  while (!pending.empty()) {
    // Moved out before pop_front, which destroys the element.
    const std::string folder = std::move(pending.front().first);
    const int depth = pending.front().second;
    pending.pop_front();
    std::vector<FolderEntry> listed;
    // A folder that cannot be listed is skipped; the folders still queued are walked.
    if (!files.ListFolder(folder, &listed)) continue;
    for (const FolderEntry& entry : listed) {
      // Empty names and dot entries are skipped before the budget is counted.
      if (entry.name.empty() || entry.name == "." || entry.name == "..") continue;
      // Files and subfolders count alike; the entry that passes kMaxFolderEntries ends the whole
      // walk and keeps what was already recorded.
      if (++entries > kMaxFolderEntries) return;
      const std::string path = folder + "\\" + entry.name;
      if (entry.is_directory) {
        // With kMaxFolderDepth 8, folders down to depth 7 are queued, so eight levels counting
        // root are read; linked folders are never queued.
        if (!entry.is_link && depth + 1 < kMaxFolderDepth) pending.emplace_back(path, depth + 1);
        continue;
      }
      std::string target = path;
      // A shortcut stands for its target. When the target cannot be read, the shortcut's own path
      // is used, upper-cased; a target is expanded only when it contains '%', and is kept raw when
      // expansion fails.
      if (EndsWithIgnoringCase(entry.name, ".lnk")) {
        std::string raw;
        if (!files.ShortcutTarget(path, &raw)) {
          target = UpperCase(path);
        } else if (raw.find('%') == std::string::npos || !files.ExpandEnvironment(raw, &target)) {
          target = raw;
        }
      }
      // A file's path and a shortcut's target name a file, never a command
      // with arguments: compared whole.
      Reference reference = ClassifyReference(target, StartupText::kFileName, files);
      if (reference.kind == ReferenceKind::kNone) continue;
      // 0 and 1 are the values Index gives for kExisting and kMissing.
      const size_t list = reference.kind == ReferenceKind::kExisting ? 0 : 1;
      paths_[list].push_back(std::move(reference.path));
      // The record keeps the file in the folder, which Clean deletes, not the target.
      records_[list].push_back(FileRecord{path, std::move(target)});
    }
  }
}

// --- the set -------------------------------------------------------------------

void StartupLocationSet::Build(StartupSettings& settings, StartupFiles& files, bool with_folders) {
  // Locations are appended in table order, so Clean visits them in that order too.
  for (const KeyName& key : kRunKeys) {
    auto location = RegistryLocation::ReadRunKey(key.root, key.path, settings, files);
    if (!location->IsInvalid()) registry_.push_back(std::move(location));
  }
  for (const KeyName& key : kOpenCommandKeys) {
    // The hta keys get a replacement that runs mshta.exe when it is found; all other keys get
    // StandardOpenCommand.
    const std::string replacement = IsHtaKey(key.path) ? HtaOpenCommand(files) : StandardOpenCommand;
    auto location = OpenCommandLocation::Read(key.root, key.path, replacement, settings, files);
    if (!location->IsInvalid()) open_commands_.push_back(std::move(location));
  }
  if (!with_folders) return;
  for (const StartupFolderValue& value : kStartupFolders) {
    std::string folder;
    std::string expanded;
    // A failed read, empty data, a failed expansion or an empty expansion skips this folder only.
    if (settings.ReadString(value.root, kUserShellFoldersKey, value.name, &folder, nullptr) !=
            port::RegistryRead::kOk ||
        folder.empty() || !files.ExpandEnvironment(folder, &expanded) || expanded.empty()) {
      continue;
    }
    while (expanded.size() > 3 && expanded.back() == '\\') expanded.pop_back();
    auto location = FolderLocation::Read(expanded, files);
    if (!location->IsInvalid()) folders_.push_back(std::move(location));
  }
}

int32_t StartupLocationSet::Clean(const std::string& pest_path, StartupSettings& settings,
                                  StartupFiles& files) const {
  int32_t count = 0;
  for (ReferenceList list : kBothLists) {
    for (const auto& location : registry_) {
      const auto& paths = location->paths(list);
      for (size_t i = 0; i < paths.size(); ++i) {
        // SamePath ignores ASCII case and needs equal lengths; pest_path is not normalised, so
        // another spelling of the same file does not match.
        if (!SamePath(paths[i], pest_path)) continue;
        const RegistryRecord& record = location->records(list)[i];
        // A delete that fails is not counted.
        if (settings.DeleteValue(record.root, record.key_path, record.value_name)) ++count;
      }
    }
  }
  for (ReferenceList list : kBothLists) {
    for (const auto& location : open_commands_) {
      const auto& paths = location->paths(list);
      for (size_t i = 0; i < paths.size(); ++i) {
        if (!SamePath(paths[i], pest_path)) continue;
        const RegistryRecord& record = location->records(list)[i];
        // Re-reading makes the write conditional: a value already reset through the other root, or
        // changed since Build, no longer equals record.data and is left as it is.
        std::string now;
        if (settings.ReadString(record.root, record.key_path, record.value_name, &now, nullptr) !=
                port::RegistryRead::kOk ||
            now != record.data) {
          continue;
        }
        // Index i of replacements matches paths and records because Read pushes all three
        // together.
        if (settings.WriteString(record.root, record.key_path, record.value_name, location->replacements(list)[i])) {
          ++count;
        }
      }
    }
  }
  for (ReferenceList list : kBothLists) {
    for (const auto& location : folders_) {
      const auto& paths = location->paths(list);
      for (size_t i = 0; i < paths.size(); ++i) {
        // Removes the folder entry itself, such as the .lnk file, not the program it points to.
        if (SamePath(paths[i], pest_path) && files.RemoveFile(location->records(list)[i].path)) ++count;
      }
    }
  }
  return count;
}

int32_t CleanStartupReferences(const std::string& pest_path, StartupSettings& settings, StartupFiles& files) {
  // An empty pest path reads and cleans nothing.
  if (pest_path.empty()) return 0;
  StartupLocationSet set;
  set.Build(settings, files);
  return set.Clean(pest_path, settings, files);
}

int32_t CleanStartupReferences(const std::string& pest_path, const std::vector<StartupSettings*>& views,
                               StartupFiles& files) {
  if (pest_path.empty()) return 0;
  int32_t count = 0;
  // Views are cleaned one after another, each with a fresh set; views[0] also reads the Startup
  // folders, the later ones only their registry locations. An empty vector returns 0.
  for (size_t i = 0; i < views.size(); ++i) {
    StartupLocationSet set;
    set.Build(*views[i], files, /*with_folders=*/i == 0);
    count += set.Clean(pest_path, *views[i], files);
  }
  return count;
}

}  // namespace qx::memcheck
