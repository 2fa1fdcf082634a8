// The platform-independent part of the process lister: the list and cursor.
#include "common/process/process_enumerator.h"

namespace qx {

bool ProcessEnumerator::ListProcesses() {
  // Clearing and rewinding first means a new listing never hands out records or a cursor position
  // left from the previous one.
  processes_.clear();
  cursor_ = 0;
  bool ok = false;
  switch (back_end_) {
    case ProcessBackEnd::kPsapi: ok = ListWithPsapi(); break;
    case ProcessBackEnd::kToolHelp: ok = ListWithToolHelp(); break;
    case ProcessBackEnd::kProcFs: ok = ListWithProcFs(); break;
  }
  // Keeps the list empty whenever false is returned, whatever the back end pushed before failing.
  if (!ok) processes_.clear();
  return ok;
}

bool ProcessEnumerator::FirstProcess(ProcessRecord* record) {
  cursor_ = 0;
  // Its result is not checked: a failed listing leaves the list empty, so NextProcess returns
  // false.
  ListProcesses();
  return NextProcess(record);
}

bool ProcessEnumerator::NextProcess(ProcessRecord* record) {
  if (cursor_ >= processes_.size()) return false;
  *record = processes_[cursor_++];
  return true;
}

bool ProcessEnumerator::ListModules(uint32_t process_id) {
  modules_.clear();
  module_cursor_ = 0;
  bool ok = false;
  switch (back_end_) {
    case ProcessBackEnd::kPsapi: ok = ListModulesWithPsapi(process_id); break;
    case ProcessBackEnd::kToolHelp: ok = ListModulesWithToolHelp(process_id); break;
    case ProcessBackEnd::kProcFs: ok = ListModulesWithProcFs(process_id); break;
  }
  if (!ok) modules_.clear();
  return ok;
}

bool ProcessEnumerator::FirstModule(ModuleRecord* record) {
  // Unlike FirstProcess this does not list anew; ListModules must run first, or the list is empty.
  module_cursor_ = 0;
  return NextModule(record);
}

bool ProcessEnumerator::NextModule(ModuleRecord* record) {
  if (module_cursor_ >= modules_.size()) return false;
  *record = modules_[module_cursor_++];
  return true;
}

}  // namespace qx
