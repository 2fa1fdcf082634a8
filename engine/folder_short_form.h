// What the exclusion tests of one folder's entries learn of the folder's
// short form (ExclusionList::IsExcludedEntry): where short forms exist, an
// entry's is the folder's followed by the entry's own short name, so once
// one entry's has been looked up the others need no lookup.
#pragma once

#include <string>

namespace qx::engine {

// One per folder listing; not shared between threads.
struct FolderShortForm {
  std::string prefix;  // the folder's short form, as its entries' begin
  bool known = false;
};

}  // namespace qx::engine
