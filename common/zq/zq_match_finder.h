// Finds earlier occurrences of the bytes at each input position for the "ZQ"
// encoder. Positions with the same 3-byte prefix hash are kept either in a
// chain (cheap to insert; for the greedy parser, which skips the positions a
// match covers) or in a binary tree ordered by the following bytes (finds
// the nearest match of every length in few steps; for the optimal parser,
// which searches at every position). The latest position of each 2-byte
// prefix adds the 2-byte matches that pay off only nearby (for small inputs
// that table is hashed, so such a match is now and then missed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::zq {

struct Match {
  uint32_t length;
  uint32_t distance;
};

// Length of the common prefix of a and b, at most limit.
uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit);

class MatchFinder {
 public:
  enum class Method { kHashChain, kBinaryTree };

  // Farthest distance searched (2^20 - 1). Copies from that far back cost
  // the decoder cache misses and are priced up (zq_cost.h), so they seldom
  // pay; a larger window only slows the search and takes memory.
  static constexpr uint32_t kWindowBits = 20;

  // data[0, size) must outlive the finder. depth bounds the candidates
  // examined per position; a match of nice_length ends the search.
  MatchFinder(const uint8_t* data, uint32_t size, Method method, uint32_t depth, uint32_t nice_length);

  // Entries that Find() may store.
  size_t max_matches() const { return depth_ + 1; }

  // Visits pos; positions must be visited in increasing order, each once,
  // by Find or Skip. Find stores in matches[] (max_matches() entries) the
  // matches at pos no longer than max_length, with strictly increasing
  // lengths (2 or more), each with the smallest distance found for it, and
  // returns how many. A match that reaches nice_length is extended as far as
  // it goes (up to max_length).
  size_t Find(uint32_t pos, uint32_t max_length, Match* matches);
  void Skip(uint32_t pos);

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // Registers pos in the 2-byte table and returns the position it held.
  uint32_t InsertNear(uint32_t pos);
  // Makes pos the head of its 3-byte hash and returns the previous head
  // (kNone when there is none or pos is too near the end for a prefix).
  uint32_t InsertHead(uint32_t pos);
  // Walk the chain or the tree from candidate; Search records matches longer
  // than best, Skip only inserts pos into the tree.
  size_t SearchChain(uint32_t pos, uint32_t candidate, uint32_t limit, uint32_t best, Match* matches);
  size_t SearchTree(uint32_t pos, uint32_t candidate, uint32_t limit, uint32_t best, Match* matches);

  const uint8_t* data_;
  uint32_t size_;
  Method method_;
  uint32_t depth_;
  uint32_t nice_length_;
  uint32_t hash_shift_;
  uint32_t near_bits_;
  uint32_t window_mask_;
  std::vector<uint32_t> head2_;
  std::vector<uint32_t> head3_;
  // Chain: the previous position with the same hash. Tree: the two children
  // (smaller, larger) of each position, at 2 * (pos & window_mask_).
  std::vector<uint32_t> links_;
};

}  // namespace qx::zq
