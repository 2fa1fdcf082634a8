#include "common/zq/zq_encoder.h"

#include <algorithm>

#include "common/zq/zq_bit_writer.h"
#include "common/zq/zq_block.h"
#include "common/zq/zq_cost.h"
#include "common/zq/zq_format.h"
#include "common/zq/zq_parser.h"
#include "common/zq/zq_schedule.h"

namespace qx::zq {
namespace {

struct LevelSettings {
  ParseOptions parse;
  // Parses: each after the first is priced with the commands that the one
  // before needed, and the smallest result is kept. That pays on some data
  // (text: a few percent) and not on other (signature records).
  int parses;
};

LevelSettings SettingsFor(int level) {
  // {search depth, nice length, optimal, lazy}, parses. The greedy levels
  // search hash chains, the optimal ones binary trees (zq_match_finder.h).
  static const LevelSettings kLevels[] = {
      {{4, 16, false, false}, 1},   // 1
      {{8, 24, false, true}, 1},    // 2
      {{16, 32, false, true}, 1},   // 3
      {{8, 32, true, false}, 1},    // 4
      {{16, 48, true, false}, 1},   // 5
      {{24, 64, true, false}, 1},   // 6
      {{32, 96, true, false}, 1},   // 7
      {{48, 128, true, false}, 1},  // 8
      {{64, 192, true, false}, 2},  // 9
  };
  return kLevels[std::clamp(level, 1, 9) - 1];
}

// The commands chosen for a token list.
struct Schedule {
  std::vector<LiteralMode> literal_modes;  // one per literal token
  std::vector<uint8_t> offset_widths;      // one per long match
};

Schedule MakeSchedule(const uint8_t* data, const std::vector<Token>& tokens) {
  std::vector<uint8_t> literals;
  std::vector<uint32_t> distances;
  uint32_t pos = 0;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::kLiteral) literals.push_back(data[pos]);
    if (t.kind == TokenKind::kLongMatch) distances.push_back(t.distance);
    pos += t.length;
  }
  return {ScheduleLiteralModes(literals), ScheduleOffsetWidths(distances)};
}

// Prices for the first parse: literals priced as if every byte were one, so
// that stretches a 7-bit mode would code are priced at 8 bits.
PriceHints InitialHints(const uint8_t* data, uint32_t size) {
  PriceHints hints;
  const std::vector<LiteralMode> modes = ScheduleLiteralModes(std::vector<uint8_t>(data, data + size));
  hints.literal_cost.resize(size);
  for (uint32_t p = 0; p < size; ++p) hints.literal_cost[p] = static_cast<uint8_t>(1 + modes[p].bits);
  return hints;
}

// Prices for the next parse: at each position, what a literal and a distance
// cost under the commands in force there (or about to be set, before the
// first literal or long match).
PriceHints MakeHints(const uint8_t* data, uint32_t size, const std::vector<Token>& tokens,
                     const Schedule& schedule) {
  PriceHints hints;
  hints.literal_cost.resize(size);
  hints.offset_width.resize(size);
  LiteralMode mode = schedule.literal_modes.empty() ? LiteralMode{8, 0} : schedule.literal_modes.front();
  uint8_t width = schedule.offset_widths.empty() ? kInitialOffsetWidth : schedule.offset_widths.front();
  size_t literal = 0;
  size_t match = 0;
  uint32_t pos = 0;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::kLiteral) mode = schedule.literal_modes[literal++];
    if (t.kind == TokenKind::kLongMatch) width = schedule.offset_widths[match++];
    for (uint32_t p = pos; p < pos + t.length; ++p) {
      hints.literal_cost[p] = static_cast<uint8_t>(mode.Codes(data[p]) ? 1 + mode.bits : kLiteral8Cost);
      hints.offset_width[p] = width;
    }
    pos += t.length;
  }
  return hints;
}

void PutShortCode(BitWriter* out, uint32_t value) {
  out->Put(0b001, 3);
  out->Put(value, 4);
}

void PutShortMatch(BitWriter* out, uint32_t offset, uint32_t count) {
  out->Put(0b000, 3);
  out->Put(offset, kShortOffsetBits);
  out->Put(count, kShortCountBits);
}

// Writes the token stream, inserting the scheduled commands, and the end token.
void WriteStream(const uint8_t* data, const std::vector<Token>& tokens, const Schedule& schedule,
                 BitWriter* out) {
  LiteralMode mode{0, 0};  // none yet
  uint32_t width = kInitialOffsetWidth;
  size_t literal = 0;
  size_t match = 0;
  uint32_t pos = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    switch (t.kind) {
      case TokenKind::kLiteral: {
        const LiteralMode want = schedule.literal_modes[literal++];
        if (want != mode) {
          PutShortCode(out, kShortCodeEscape);
          out->Put(0, 1);
          out->Put(want.bits - kLiteralModeBits, 1);
          if (want.bits == kLiteralModeBits) out->Put(want.base, 8);
          mode = want;
        }
        out->Put(1, 1);
        out->Put(static_cast<uint8_t>(data[pos] - mode.base), mode.bits);
        break;
      }
      case TokenKind::kZero:
        PutShortCode(out, kShortCodeZero);
        break;
      case TokenKind::kByteCopy:
        PutShortCode(out, t.distance + 1);
        break;
      case TokenKind::kShortMatch:
        PutShortMatch(out, t.distance, t.length - kShortMatchMinLength);
        break;
      case TokenKind::kLongMatch: {
        const uint32_t want = schedule.offset_widths[match++];
        if (want != width) {
          const uint32_t n = want < 16 ? 1 : want < 32 ? 2 : 3;
          PutShortMatch(out, 0, n);
          out->Put(want, n + kWidthCommandBias);
          width = want;
        }
        out->Put(0b01, 2);
        out->PutGamma((t.distance >> width) + kDistanceGammaBias);
        out->Put(t.distance & ((uint32_t{1} << width) - 1), width);
        out->PutGamma(t.length - LengthAdjustment(t.distance));
        break;
      }
      case TokenKind::kRepeat:
        out->Put(0b01, 2);
        out->PutGamma(kRepeatGamma);
        out->PutGamma(t.length);
        break;
      case TokenKind::kRaw: {
        if (i == 0 || tokens[i - 1].kind != TokenKind::kRaw) {
          PutShortCode(out, kShortCodeEscape);
          out->Put(1, 1);
        }
        for (uint32_t j = 0; j < kRawBlockSize; ++j) out->Put(data[pos + j], 8);
        out->Put(i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::kRaw ? 1 : 0, 1);
        break;
      }
    }
    pos += t.length;
  }
  PutShortMatch(out, 0, 0);  // end
  out->Finish();
}

void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> Encode(const uint8_t* data, size_t n, const EncodeOptions& options) {
  if ((n >> 16 >> 16) != 0) return {};  // D is 32 bits (written so on 32-bit size_t too)
  const uint32_t size = static_cast<uint32_t>(n);
  const LevelSettings settings = SettingsFor(options.level);

  std::vector<uint8_t> header(kHeaderSize, 0);
  header[0] = 'Z';
  header[1] = 'Q';
  StoreLe32(&header[kSizeOffset], size);
  StoreLe32(&header[kChecksumOffset], options.checksum ? BlockChecksum(data, n) : 0);
  const auto write = [&](const std::vector<Token>& tokens, const Schedule& schedule) {
    std::vector<uint8_t> block = header;
    block.reserve(kHeaderSize + n / 2 + 64);
    BitWriter writer(&block);
    WriteStream(data, tokens, schedule, &writer);
    return block;
  };

  std::vector<Token> tokens = Parse(data, size, settings.parse, InitialHints(data, size));
  Schedule schedule = MakeSchedule(data, tokens);
  std::vector<uint8_t> best = write(tokens, schedule);
  for (int parse = 1; parse < settings.parses; ++parse) {
    tokens = Parse(data, size, settings.parse, MakeHints(data, size, tokens, schedule));
    schedule = MakeSchedule(data, tokens);
    std::vector<uint8_t> block = write(tokens, schedule);
    if (block.size() < best.size()) best.swap(block);
  }
  return best;
}

}  // namespace qx::zq
