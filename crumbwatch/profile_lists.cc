/*
 * Reads two profile lists from text. One is an INI-style text of [Profile...] sections with Path
 * and IsRelative keys. The other is a JSON document whose profile.info_cache object has profile
 * folder names as its member names. The JSON side is a small recursive-descent reader that checks
 * the whole document, tracks the key path from the root and collects names only in that one
 * object. Any syntax error empties the result. Both parsers stop adding at kMaxProfilesPerPlace
 * and filter names through IsPlainFolderName.
 */
#include "crumbwatch/profile_lists.h"

#include <algorithm>
#include <string>
#include <vector>

#include "crumbwatch/cookie_list.h"

namespace qx::crumbwatch {
namespace {

// Deepest JSON nesting followed; "Local State" nests a few levels.
constexpr int kMaxJsonDepth = 64;

// Spaces and tabs are trimmed at both ends, plus '\r' at the back, so CRLF lines read like LF
// ones.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

std::string Lowered(std::string text) {
  LowerAscii(&text);
  return text;
}

// --- a bounded JSON reader, enough to find the member names of one object.
class Json {
 public:
  explicit Json(std::string_view text) : text_(text) {}

  // The member names of /profile/info_cache.
  bool ProfileNames(std::vector<std::string>* names) {
    std::vector<std::string> path;
    // After the value, trailing whitespace is skipped and the whole text must be used up, so
    // trailing garbage fails the parse.
    return Value(0, &path, names) && (Space(), at_ == text_.size());
  }

 private:
  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Writes a code point as one to four UTF-8 bytes; String calls it only after joining a surrogate
  // pair or rejecting a lone low surrogate.
  static void PutUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  // Reads exactly four hex digits of either case and advances at_; it fails on a shorter tail or a
  // non-hex character. For example, "00e9" gives 0xE9.
  bool Hex4(uint32_t* code) {
    if (text_.size() - at_ < 4) return false;
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      *code <<= 4;
      if (c >= '0' && c <= '9') {
        *code |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        *code |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        *code |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  bool String(std::string* out) {
    if (!Take('"')) return false;
    out->clear();
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // A raw control character inside a string is invalid JSON and fails the parse.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t code = 0;
          if (!Hex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            uint32_t low = 0;
            if (text_.substr(at_, 2) != "\\u") return false;
            at_ += 2;
            if (!Hex4(&low) || low < 0xDC00 || low >= 0xE000) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return false;
          }
          PutUtf8(code, out);
          break;
        }
        default:
          return false;
      }
    }
    // Reaching the end of the text before the closing quote fails.
    return false;
  }
  bool Scalar() {
    Space();
    const size_t start = at_;
    // This is lenient: it takes any run of digits, signs, dots, exponent letters and the letters
    // of the three literals. The run passes as true, false or null, or when it starts with '-' or
    // a digit; the number's exact form is not checked.
    while (at_ < text_.size() && std::string_view("+-.0123456789eEtruefalsn").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
    const std::string_view word = text_.substr(start, at_ - start);
    if (word == "true" || word == "false" || word == "null") return true;
    return !word.empty() && (word[0] == '-' || (word[0] >= '0' && word[0] <= '9'));
  }
  // One value at `path`; the member names of the object at
  // profile/info_cache go to `names`.
  bool Value(int depth, std::vector<std::string>* path, std::vector<std::string>* names) {
    // The depth cap bounds recursion on deeply nested input; going past it fails the whole parse.
    if (depth > kMaxJsonDepth) return false;
    Space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') {
      std::string ignored;
      return String(&ignored);
    }
    if (c == '[') {
      ++at_;
      if (Take(']')) return true;
      // Array elements get a fresh empty path and null names, so nothing inside an array is
      // collected.
      std::vector<std::string> inside;  // arrays are never on the path
      do {
        if (!Value(depth + 1, &inside, nullptr)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c != '{') return Scalar();
    ++at_;
    if (Take('}')) return true;
    // Names are collected only in the object reached from the root by the keys "profile" then
    // "info_cache"; a path size of 2 means exactly that depth.
    const bool collect = names != nullptr && path->size() == 2 && (*path)[0] == "profile" && (*path)[1] == "info_cache";
    do {
      std::string key;
      if (!String(&key) || !Take(':')) return false;
      // Duplicates and names that fail IsPlainFolderName are skipped. After the cap, parsing goes
      // on so the rest of the document is still checked.
      if (collect && names->size() < kMaxProfilesPerPlace && IsPlainFolderName(key) &&
          std::find(names->begin(), names->end(), key) == names->end()) {
        names->push_back(key);
      }
      // names is passed down only while the path is shorter than two keys, so objects below
      // info_cache never collect.
      const bool follow = names != nullptr && path->size() < 2;
      path->push_back(key);
      const bool ok = Value(depth + 1, path, follow ? names : nullptr);
      // Popping after the recursion keeps path equal to the keys of the current nesting.
      path->pop_back();
      if (!ok) return false;
    } while (Take(','));
    return Take('}');
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

bool IsPlainFolderName(std::string_view name) {
  // A name longer than kMaxProfileNameLength (255), empty, "." or ".." is rejected.
  if (name.empty() || name.size() > kMaxProfileNameLength || name == "." || name == "..") return false;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::vector<IniProfile> ParseProfilesIni(std::string_view text) {
  std::vector<IniProfile> profiles;
  bool in_profile = false;
  IniProfile current;
  bool have_path = false;
  // finish closes the current section: the profile is kept only for a profile section that had a
  // Path, while under the cap. The per-section state is then reset.
  auto finish = [&] {
    if (in_profile && have_path && profiles.size() < kMaxProfilesPerPlace) {
      bool plain = !current.path.empty();
      if (current.relative) {
        // Every part one plain name: a relative path stays below the root.
        size_t start = 0;
        // Parts are split at both '/' and '\'. The loop runs once more after the last separator,
        // so a trailing separator yields an empty part that fails. "Profiles/ab.default" passes;
        // "Profiles/../x" fails on "..".
        while (plain && start <= current.path.size()) {
          const size_t slash = current.path.find_first_of("/\\", start);
          const size_t end = slash == std::string::npos ? current.path.size() : slash;
          plain = IsPlainFolderName(std::string_view(current.path).substr(start, end - start));
          start = end + 1;
        }
      }
      if (plain) profiles.push_back(current);
    }
    current = IniProfile{};
    have_path = false;
  };
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Lines are split on '\n' only; Trimmed removes any '\r'.
    const std::string line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.front() == '[') {
      finish();
      const size_t close = line.find(']');
      // When ']' is missing, the rest of the line is taken as the section name.
      const std::string section = Lowered(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // The section name is matched lowered and by prefix, so "[Profile0]" and "[PROFILE1]" both
      // count. Any other section ends the reading of keys until the next profile section.
      in_profile = section.rfind("profile", 0) == 0;
      continue;
    }
    const size_t equals = line.find('=');
    if (!in_profile || equals == std::string::npos) continue;
    const std::string key = Lowered(Trimmed(std::string_view(line).substr(0, equals)));
    const std::string value = Trimmed(std::string_view(line).substr(equals + 1));
    if (key == "path") {
      current.path = value;
      have_path = true;
    } else if (key == "isrelative") {
      // An IsRelative value other than "0", including an empty one, means relative; with no
      // IsRelative key the default is relative.
      current.relative = value != "0";
    }
  }
  finish();
  return profiles;
}

std::vector<std::string> ParseLocalStateProfiles(std::string_view json) {
  std::vector<std::string> names;
  Json reader(json);
  // On a parse failure, any names collected so far are dropped.
  if (!reader.ProfileNames(&names)) names.clear();
  return names;
}

}  // namespace qx::crumbwatch
