// What the exclusion tests of one folder's entries learn of the folder
// (ExclusionList::IsExcludedEntry), so that each entry's test looks at what
// is its own only: its name, and its short name joined to the folder's short
// form (where short forms exist, an entry's is the folder's followed by the
// entry's own short name, so once one entry's has been looked up the others
// need no lookup).
#pragma once

#include <string>

namespace qx::engine {

// One per folder listing; not shared between threads.
struct FolderMemo {
  std::string prefix;  // the folder's short form, as its entries' begin
  bool known = false;  // prefix is known
  // Whether the folder's path holds one of the fixed words, once asked.
  bool words_known = false;
  bool has_word = false;
};

}  // namespace qx::engine
