#include "common/zq/zq_match_finder.h"

#include <algorithm>
#include <cstring>

namespace qx::zq {
namespace {

// Only a short match (up to 127) or a long match of length 2 (up to 638)
// codes a 2-byte match in fewer bits than two literals.
constexpr uint32_t kNearDistance = 638;
constexpr uint32_t kHashedBytes = 3;

}  // namespace

uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (limit - n >= 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) break;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

MatchFinder::MatchFinder(const uint8_t* data, uint32_t size, Method method, uint32_t depth,
                         uint32_t nice_length)
    : data_(data),
      size_(size),
      method_(method),
      depth_(std::max(depth, uint32_t{1})),
      nice_length_(std::max(nice_length, kHashedBytes)) {
  // About one head per input byte, 2^8 to 2^18 of them.
  uint32_t hash_bits = 8;
  while (hash_bits < 18 && (uint32_t{1} << hash_bits) < size) ++hash_bits;
  hash_shift_ = 32 - hash_bits;
  uint32_t window = 1;
  while (window < size && window < (uint32_t{1} << kWindowBits)) window <<= 1;
  window_mask_ = window - 1;
  // The 2-byte table is direct for large inputs and hashed (a collision
  // merely offers a candidate that does not match) for small ones, whose
  // encoding would otherwise be spent filling it.
  near_bits_ = std::min<uint32_t>(16, hash_bits);
  head2_.assign(size_t{1} << near_bits_, kNone);
  head3_.assign(size_t{1} << hash_bits, kNone);
  links_.assign(method == Method::kBinaryTree ? 2 * size_t{window} : window, kNone);
}

uint32_t MatchFinder::InsertNear(uint32_t pos) {
  if (size_ - pos < 2) return kNone;
  const uint8_t* p = data_ + pos;
  const uint32_t key = p[0] | uint32_t{p[1]} << 8;
  uint32_t& slot = head2_[near_bits_ == 16 ? key : (key * 2654435761u) >> (32 - near_bits_)];
  const uint32_t previous = slot;
  slot = pos;
  return previous;
}

uint32_t MatchFinder::InsertHead(uint32_t pos) {
  if (size_ - pos < kHashedBytes) return kNone;
  const uint8_t* p = data_ + pos;
  const uint32_t key = (p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16) * 2654435761u;
  uint32_t& slot = head3_[key >> hash_shift_];
  const uint32_t previous = slot;
  slot = pos;
  if (method_ == Method::kHashChain) links_[pos & window_mask_] = previous;
  return previous;
}

void MatchFinder::Skip(uint32_t pos) {
  InsertNear(pos);
  const uint32_t head = InsertHead(pos);
  if (method_ == Method::kBinaryTree && size_ - pos >= kHashedBytes) {
    SearchTree(pos, head, std::min(nice_length_, size_ - pos), 0, nullptr);
  }
}

size_t MatchFinder::Find(uint32_t pos, uint32_t max_length, Match* matches) {
  const uint32_t near = InsertNear(pos);
  const uint32_t head = InsertHead(pos);
  const uint32_t limit = std::min(nice_length_, size_ - pos);
  const uint8_t* here = data_ + pos;
  size_t count = 0;
  uint32_t best = 1;
  if (near != kNone && pos - near <= kNearDistance) {
    const uint32_t length = MatchLength(here, data_ + near, limit);
    if (length >= 2) {
      matches[count++] = {length, pos - near};
      best = length;
    }
  }
  if (size_ - pos >= kHashedBytes) {
    count += method_ == Method::kBinaryTree ? SearchTree(pos, head, limit, best, matches + count)
                                            : SearchChain(pos, head, limit, best, matches + count);
  }

  // Cut to max_length; extend a match that reached nice_length.
  max_length = std::min(max_length, size_ - pos);
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t length = std::min(matches[i].length, max_length);
    if (length == nice_length_ && length < max_length) {
      length = MatchLength(here, here - matches[i].distance, max_length);
    }
    if (kept != 0 && length <= matches[kept - 1].length) break;
    matches[kept++] = {length, matches[i].distance};
  }
  return kept;
}

size_t MatchFinder::SearchChain(uint32_t pos, uint32_t candidate, uint32_t limit, uint32_t best,
                                Match* matches) {
  const uint8_t* here = data_ + pos;
  const uint32_t window = window_mask_ + 1;
  size_t count = 0;
  for (uint32_t depth = depth_; depth != 0 && best < limit; --depth) {
    if (candidate >= pos || pos - candidate >= window) break;
    const uint8_t* there = data_ + candidate;
    if (there[best] == here[best]) {
      const uint32_t length = MatchLength(here, there, limit);
      if (length > best) {
        matches[count++] = {length, pos - candidate};
        best = length;
      }
    }
    candidate = links_[candidate & window_mask_];
  }
  return count;
}

// The tree holds the positions of one hash in the order of the bytes that
// follow them, the newest at the root. Walking down from the old root splits
// the tree into the positions that sort below pos and those above; they
// become pos's two subtrees, so pos is the new root. Every step visits a
// newer position than the next, which is why the first match found of each
// length is the nearest.
size_t MatchFinder::SearchTree(uint32_t pos, uint32_t candidate, uint32_t limit, uint32_t best,
                               Match* matches) {
  const uint8_t* here = data_ + pos;
  const uint32_t window = window_mask_ + 1;
  uint32_t* smaller = &links_[2 * size_t{pos & window_mask_}];  // where the next lower position goes
  uint32_t* larger = smaller + 1;
  uint32_t smaller_length = 0;  // bytes that every position below / above shares with pos
  uint32_t larger_length = 0;
  size_t count = 0;
  for (uint32_t depth = depth_;; --depth) {
    if (depth == 0 || candidate >= pos || pos - candidate >= window) {
      *smaller = kNone;
      *larger = kNone;
      return count;
    }
    uint32_t* children = &links_[2 * size_t{candidate & window_mask_}];
    const uint8_t* there = data_ + candidate;
    uint32_t length = std::min(smaller_length, larger_length);
    if (there[length] == here[length]) {
      length += 1 + MatchLength(here + length + 1, there + length + 1, limit - length - 1);
      if (matches != nullptr && length > best) {
        matches[count++] = {length, pos - candidate};
        best = length;
      }
      if (length == limit) {  // cannot tell the order: pos replaces it
        *smaller = children[0];
        *larger = children[1];
        return count;
      }
    }
    if (there[length] < here[length]) {
      *smaller = candidate;
      smaller = &children[1];
      candidate = *smaller;
      smaller_length = length;
    } else {
      *larger = candidate;
      larger = &children[0];
      candidate = *larger;
      larger_length = length;
    }
  }
}

}  // namespace qx::zq
