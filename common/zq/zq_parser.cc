#include "common/zq/zq_parser.h"

#include <algorithm>
#include <limits>

#include "common/zq/zq_cost.h"
#include "common/zq/zq_format.h"
#include "common/zq/zq_match_finder.h"

namespace qx::zq {
namespace {

// Positions per shortest-path pass. Tokens are cut at the end of a pass, which
// costs a few bits per pass and bounds the parser's memory.
constexpr uint32_t kChunkSize = uint32_t{1} << 16;
constexpr uint32_t kInfinite = std::numeric_limits<uint32_t>::max();

class Prices {
 public:
  explicit Prices(const PriceHints& hints) : hints_(hints) {}
  uint32_t Literal(uint32_t pos) const {
    return hints_.literal_cost.empty() ? kLiteral8Cost : hints_.literal_cost[pos];
  }
  uint32_t Width(uint32_t pos) const {
    return hints_.offset_width.empty() ? kInitialOffsetWidth : hints_.offset_width[pos];
  }

 private:
  const PriceHints& hints_;
};

// The cheapest one-byte token at pos: a short code when the byte is zero or
// occurs among the 14 bytes before it, else a literal.
Token UnitToken(const uint8_t* data, uint32_t pos) {
  const uint8_t byte = data[pos];
  if (byte == 0) return {TokenKind::kZero, 1, 0};
  const uint32_t reach = std::min(pos, kByteCopyMaxDistance);
  for (uint32_t d = 1; d <= reach; ++d) {
    if (data[pos - d] == byte) return {TokenKind::kByteCopy, 1, d};
  }
  return {TokenKind::kLiteral, 1, 0};
}

uint32_t UnitCost(const Token& unit, uint32_t literal_cost) {
  return unit.kind == TokenKind::kLiteral ? literal_cost : kShortCodeCost;
}

// Bits of a copy from a new distance (not the last offset) and the token that
// codes it; kInfinite when no token can.
uint32_t MatchCost(uint32_t distance, uint32_t length, uint32_t width, TokenKind* kind) {
  if (distance <= kShortMatchMaxDistance && length <= kShortMatchMaxLength) {
    *kind = TokenKind::kShortMatch;
    return kShortMatchCost;
  }
  if (length < LengthAdjustment(distance) + kMinGamma) return kInfinite;
  *kind = TokenKind::kLongMatch;
  return LongMatchCost(distance, length, width) + FarPenalty(distance);
}

uint32_t RepeatCost(uint32_t distance, uint32_t length) {
  return RepeatMatchCost(length) + FarPenalty(distance);
}

// Shortest path in bits over the positions of one chunk at a time: every
// position relaxes the positions that each token starting there can reach.
// Each position keeps only its cheapest arrival and that path's last offset.
class OptimalParser {
 public:
  OptimalParser(const uint8_t* data, uint32_t size, const ParseOptions& options, const PriceHints& hints)
      : data_(data),
        size_(size),
        nice_length_(options.nice_length),
        prices_(hints),
        finder_(data, size, MatchFinder::Method::kBinaryTree, options.search_depth, options.nice_length),
        matches_(finder_.max_matches()),
        nodes_(std::min(size, kChunkSize) + size_t{1}) {}

  void Run(std::vector<Token>* tokens) {
    uint32_t rep = kInitialLastOffset;
    TokenKind last_kind = TokenKind::kLiteral;
    for (uint32_t start = 0; start < size_;) {
      const uint32_t end = start + std::min(kChunkSize, size_ - start);
      RunChunk(start, end, &rep, &last_kind, tokens);
      start = end;
    }
  }

 private:
  struct Node {
    uint32_t cost;
    uint32_t length;    // of the token that arrives here
    uint32_t distance;  // of that token
    uint32_t rep;       // last offset after it
    TokenKind kind;
  };

  void Relax(uint32_t k, uint32_t cost, TokenKind kind, uint32_t length, uint32_t distance, uint32_t rep) {
    Node& node = nodes_[k];
    if (cost < node.cost) node = {cost, length, distance, rep, kind};
  }

  void RunChunk(uint32_t start, uint32_t end, uint32_t* rep, TokenKind* last_kind,
                std::vector<Token>* tokens) {
    const uint32_t span = end - start;
    for (uint32_t k = 1; k <= span; ++k) nodes_[k].cost = kInfinite;
    nodes_[0] = {0, 0, 0, *rep, *last_kind};
    uint32_t skip_until = start;
    for (uint32_t pos = start; pos < end; ++pos) {
      const uint32_t k = pos - start;
      const Node here = nodes_[k];
      if (pos < skip_until || here.cost == kInfinite) {
        finder_.Skip(pos);
        continue;
      }
      const uint32_t max_length = end - pos;
      const size_t count = finder_.Find(pos, max_length, matches_.data());

      const Token unit = UnitToken(data_, pos);
      Relax(k + 1, here.cost + UnitCost(unit, prices_.Literal(pos)), unit.kind, 1, unit.distance, here.rep);
      if (max_length >= kRawBlockSize) {
        const uint32_t start_cost = here.kind == TokenKind::kRaw ? 0 : kRawStartCost;
        Relax(k + kRawBlockSize, here.cost + start_cost + kRawBlockCost, TokenKind::kRaw, kRawBlockSize, 0,
              here.rep);
      }

      uint32_t rep_length = 0;
      if (here.rep <= pos) rep_length = MatchLength(data_ + pos, data_ + pos - here.rep, max_length);
      const uint32_t width = prices_.Width(pos);
      const uint32_t longest = count != 0 ? matches_[count - 1].length : 0;
      if (std::max(rep_length, longest) >= nice_length_) {
        // Long enough to take without weighing the positions it covers.
        if (rep_length >= longest) {
          Relax(k + rep_length, here.cost + RepeatCost(here.rep, rep_length), TokenKind::kRepeat, rep_length,
                here.rep, here.rep);
          skip_until = pos + rep_length;
        } else {
          const Match& m = matches_[count - 1];
          TokenKind kind;
          const uint32_t cost = MatchCost(m.distance, m.length, width, &kind);
          Relax(k + m.length, here.cost + cost, kind, m.length, m.distance, m.distance);
          skip_until = pos + m.length;
        }
        continue;
      }

      for (uint32_t length = kMinGamma; length <= rep_length; ++length) {
        Relax(k + length, here.cost + RepeatCost(here.rep, length), TokenKind::kRepeat, length, here.rep,
              here.rep);
      }
      uint32_t covered = 1;
      for (size_t i = 0; i < count; ++i) {
        const Match& m = matches_[i];
        if (m.distance != here.rep) {  // else the repeat above is cheaper
          for (uint32_t length = covered + 1; length <= m.length; ++length) {
            TokenKind kind;
            const uint32_t cost = MatchCost(m.distance, length, width, &kind);
            if (cost != kInfinite) Relax(k + length, here.cost + cost, kind, length, m.distance, m.distance);
          }
        }
        covered = m.length;
      }
    }

    const size_t first = tokens->size();
    for (uint32_t k = span; k > 0; k -= nodes_[k].length) {
      tokens->push_back({nodes_[k].kind, nodes_[k].length, nodes_[k].distance});
    }
    std::reverse(tokens->begin() + static_cast<std::ptrdiff_t>(first), tokens->end());
    *rep = nodes_[span].rep;
    *last_kind = nodes_[span].kind;
  }

  const uint8_t* data_;
  uint32_t size_;
  uint32_t nice_length_;
  Prices prices_;
  MatchFinder finder_;
  std::vector<Match> matches_;
  std::vector<Node> nodes_;
};

// Greedy parse: at each position the token that saves the most bits over
// literals, optionally deferred by one byte when the next position offers
// more (lazy matching).
class GreedyParser {
 public:
  GreedyParser(const uint8_t* data, uint32_t size, const ParseOptions& options, const PriceHints& hints)
      : data_(data),
        size_(size),
        options_(options),
        prices_(hints),
        finder_(data, size, MatchFinder::Method::kHashChain, options.search_depth, options.nice_length),
        matches_(finder_.max_matches()) {}

  void Run(std::vector<Token>* tokens) {
    uint32_t rep = kInitialLastOffset;
    Choice current;
    bool have_current = false;
    for (uint32_t pos = 0; pos < size_;) {
      if (!have_current) current = Evaluate(pos, rep);
      have_current = false;
      if (current.token.length < 2 || current.gain < MinimumGain()) {
        ++units_in_a_row_;
        tokens->push_back(UnitToken(data_, pos));
        ++pos;
        continue;
      }
      if (options_.lazy && current.token.length < options_.nice_length && pos + 1 < size_) {
        const Token unit = UnitToken(data_, pos);
        const int32_t unit_gain = static_cast<int32_t>(prices_.Literal(pos)) -
                                  static_cast<int32_t>(UnitCost(unit, prices_.Literal(pos)));
        const Choice next = Evaluate(pos + 1, rep);
        if (next.token.length >= 2 && unit_gain + next.gain > current.gain) {
          ++units_in_a_row_;
          tokens->push_back(unit);
          ++pos;
          current = next;
          have_current = true;
          continue;
        }
      }
      units_in_a_row_ = 0;
      tokens->push_back(current.token);
      if (current.token.kind != TokenKind::kRepeat) rep = current.token.distance;
      pos += current.token.length;
      while (visited_ < pos) finder_.Skip(visited_++);
    }
  }

 private:
  // Inside a long run of one-byte tokens (incompressible data, likely to
  // become raw blocks) a match must save more than the few bits that chance
  // matches do, or it would split the run.
  int32_t MinimumGain() const { return units_in_a_row_ >= 16 ? 12 : 1; }

  struct Choice {
    Token token{TokenKind::kLiteral, 0, 0};
    int32_t gain = 0;  // bits saved over literals
  };

  void Consider(Choice* best, TokenKind kind, uint32_t length, uint32_t distance, uint32_t cost,
                uint32_t literal) {
    const int32_t gain = static_cast<int32_t>(length * literal) - static_cast<int32_t>(cost);
    if (gain > best->gain) *best = {{kind, length, distance}, gain};
  }

  // The best copy at pos, which must be the next position to visit. A
  // choice of length 0 means none saves bits.
  Choice Evaluate(uint32_t pos, uint32_t rep) {
    ++visited_;
    const size_t count = finder_.Find(pos, size_ - pos, matches_.data());
    const uint32_t literal = prices_.Literal(pos);
    const uint32_t width = prices_.Width(pos);
    Choice best;
    if (rep <= pos) {
      const uint32_t length = MatchLength(data_ + pos, data_ + pos - rep, size_ - pos);
      if (length >= 2) Consider(&best, TokenKind::kRepeat, length, rep, RepeatCost(rep, length), literal);
    }
    for (size_t i = 0; i < count; ++i) {
      const Match& m = matches_[i];
      if (m.distance == rep) continue;
      TokenKind kind;
      const uint32_t cost = MatchCost(m.distance, m.length, width, &kind);
      if (cost != kInfinite) Consider(&best, kind, m.length, m.distance, cost, literal);
      if (m.distance <= kShortMatchMaxDistance && m.length > kShortMatchMaxLength) {
        Consider(&best, TokenKind::kShortMatch, kShortMatchMaxLength, m.distance, kShortMatchCost, literal);
      }
    }
    return best;
  }

  const uint8_t* data_;
  uint32_t size_;
  ParseOptions options_;
  Prices prices_;
  MatchFinder finder_;
  std::vector<Match> matches_;
  uint32_t visited_ = 0;  // positions [0, visited_) went through the finder
  uint32_t units_in_a_row_ = 0;
};

// Replaces every 256 one-byte tokens in a row that cost more than a raw block
// by that raw block (the greedy parser does not weigh raw blocks itself).
std::vector<Token> PromoteRawBlocks(const std::vector<Token>& tokens, const Prices& prices) {
  std::vector<Token> out;
  out.reserve(tokens.size());
  std::vector<uint32_t> costs;
  uint32_t pos = 0;
  for (size_t i = 0; i < tokens.size();) {
    if (tokens[i].length != 1) {
      pos += tokens[i].length;
      out.push_back(tokens[i++]);
      continue;
    }
    size_t end = i;
    costs.clear();
    for (; end < tokens.size() && tokens[end].length == 1; ++end) {
      costs.push_back(UnitCost(tokens[end], prices.Literal(pos + static_cast<uint32_t>(end - i))));
    }
    // Slide a window of 256 one-byte tokens over the run.
    size_t t = 0;
    const size_t run = end - i;
    uint64_t window = 0;
    for (size_t j = 0; j < std::min<size_t>(run, kRawBlockSize); ++j) window += costs[j];
    while (run - t >= kRawBlockSize) {
      const bool after_raw = !out.empty() && out.back().kind == TokenKind::kRaw;
      if (window > (after_raw ? 0 : kRawStartCost) + kRawBlockCost) {
        out.push_back({TokenKind::kRaw, kRawBlockSize, 0});
        t += kRawBlockSize;
        window = 0;
        for (size_t j = t; j < std::min(run, t + kRawBlockSize); ++j) window += costs[j];
      } else {
        out.push_back(tokens[i + t]);
        window -= costs[t];
        if (t + kRawBlockSize < run) window += costs[t + kRawBlockSize];
        ++t;
      }
    }
    for (; t < run; ++t) out.push_back(tokens[i + t]);
    pos += static_cast<uint32_t>(run);
    i = end;
  }
  return out;
}

}  // namespace

std::vector<Token> Parse(const uint8_t* data, uint32_t size, const ParseOptions& options,
                         const PriceHints& hints) {
  std::vector<Token> tokens;
  if (size == 0) return tokens;
  if (options.optimal) {
    OptimalParser(data, size, options, hints).Run(&tokens);
    return tokens;
  }
  GreedyParser(data, size, options, hints).Run(&tokens);
  return PromoteRawBlocks(tokens, Prices(hints));
}

}  // namespace qx::zq
