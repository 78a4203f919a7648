// The compressor for lz_decode.h. Matches come from hash chains (and a table
// of the last place of each byte pair, for length 2); the parse is a
// shortest path over literals, matches and repeats of the last offset,
// priced with the probabilities the adaptive model ended with in the
// previous pass; each pass is then coded for real and the smallest kept.
// Host only, one thread per call.
#include "tools/packer/lz_encode.h"

#include <cmath>
#include <cstring>

#include "tools/packer/lz_decode.h"

namespace {

// Lengths are coded as length - 1 and a coded number must be at least 1, so 2 is also the shortest
// match the format can hold.
constexpr uint32_t MIN_MATCH = 2;
constexpr uint32_t NICE_LENGTH = 273;  // a match this long is taken as it is
constexpr uint32_t MAX_LENGTH = 1u << 16;
// Bounds the search at one position when many earlier places share a hash; older places beyond it
// are not looked at.
constexpr uint32_t CHAIN_DEPTH = 1024;
constexpr int PASSES = 4;

// Between calls low holds 32 bits of the interval's lower end plus a carry in bit 32. Bytes that a
// carry could still change are held back: cache, followed by cache_size - 1 bytes of 0xFF.
struct RangeEncoder {
    std::vector<uint8_t> out;
    uint64_t low = 0;
    uint32_t range = 0xFFFFFFFFu;
    uint8_t cache = 0;
    uint64_t cache_size = 1;

    void shift_low() {
        // A top byte of 0xFF without a carry is only counted, because a later carry would ripple
        // through it. Otherwise the held bytes are settled: with cache 0x12, cache_size 3 and a
        // carry, 0x13 0x00 0x00 is written.
        if (static_cast<uint32_t>(low) < 0xFF000000u || (low >> 32) != 0) {
            const uint8_t carry = static_cast<uint8_t>(low >> 32);
            uint8_t byte = cache;
            do {
                out.push_back(static_cast<uint8_t>(byte + carry));
                byte = 0xFF;
            } while (--cache_size != 0);
            cache = static_cast<uint8_t>(low >> 24);
        }
        ++cache_size;
        // The top byte now lives in cache or in the count, and the carry has been spent, so both
        // are dropped from low.
        low = (low & 0x00FFFFFFu) << 8;
    }

    // Mirrors lz_bit: a 0 takes the lower part of the range, a 1 the upper, and the probability
    // moves by the same step. From its start at 2048 it stays within 15 to 4081, so neither part
    // is ever empty.
    void bit(uint16_t* p, uint32_t bit) {
        const uint32_t bound = (range >> LZ_PROB_BITS) * *p;
        if (bit == 0) {
            range = bound;
            *p = static_cast<uint16_t>(*p + ((LZ_PROB_ONE - *p) >> LZ_MOVE_BITS));
        } else {
            low += bound;
            range -= bound;
            *p = static_cast<uint16_t>(*p - (*p >> LZ_MOVE_BITS));
        }
        while (range < (1u << 24)) {
            range <<= 8;
            shift_low();
        }
    }

    // The stream without its first byte, which is always 0 (the decoder
    // starts from the next four).
    std::vector<uint8_t> finish() {
        // One call for the cache and four for the bytes of low. By the fifth call low is 0, so
        // 0xFF bytes still held back are written too.
        for (int i = 0; i < 5; ++i) shift_low();
        return std::vector<uint8_t>(out.begin() + 1, out.end());
    }
};

// The model as the decoder walks it; code() writes one token.
struct Model {
    std::vector<uint16_t> probs = std::vector<uint16_t>(LZ_PROB_COUNT, LZ_PROB_ONE / 2);
};

// The counterpart of lz_number, with the same probability for each step. value must be at least 1,
// as the search for its top bit would not end properly on 0.
void code_number(RangeEncoder* rc, uint16_t* p, uint32_t value) {
    int top = 31;
    while (!(value >> top)) --top;
    uint32_t v = 1, i = 0;
    // The bits below the leading 1, highest first, each after a "more" flag. 5 (binary 101) is
    // coded as 1 0, 1 1 and the stop bit 0, while v goes 1, 2, 5.
    for (int b = top - 1; b >= 0; --b) {
        uint16_t* more = v < 64 ? p + v : p + 128 + i;
        rc->bit(more, 1);
        const uint32_t bit = (value >> b) & 1;
        rc->bit(more + (v < 64 ? 64 : 32), bit);
        v = 2 * v + bit;
        ++i;
    }
    rc->bit(v < 64 ? p + v : p + 128 + i, 0);
}

struct Token {
    uint32_t length;  // 1: a literal
    uint32_t offset;  // 0 with length > 1: a repeat of the last offset
};

// Keeps pos, rep and state exactly as lz_decode does and may look only at data before pos, plus
// the bits of the current byte already coded, since the decoder has nothing else. A change to a
// context here needs the same change there. The tokens must cover the data from its start.
std::vector<uint8_t> code_tokens(const uint8_t* data, const std::vector<Token>& tokens,
                                 std::vector<uint16_t>* final_probs) {
    Model model;
    uint16_t* probs = model.probs.data();
    RangeEncoder rc;
    // Bit 0 of state says that the last token was a match, bit 1 that the one before it was.
    uint32_t pos = 0, rep = 1, state = 0;
    for (const Token& token : tokens) {
        const uint32_t position_context = state << 2 | (pos & 3);
        if (token.length == 1) {
            rc.bit(probs + LZ_IS_MATCH + position_context, 0);
            uint16_t* p = probs + LZ_LITERAL + 0x300 * (pos ? data[pos - 1] >> (8 - LZ_LITERAL_BITS) : 0);
            const uint32_t byte = data[pos];
            uint32_t symbol = 1;
            int b = 7;
            // After a match the byte at the last offset picks one of two further 256-entry tables,
            // at 0x100 or 0x200, by its own next bit. The first bit that disagrees ends this, and
            // the rest use the plain table.
            if (state & 1) {
                uint32_t match = data[pos - rep];
                for (; b >= 0; --b) {
                    const uint32_t match_bit = (match >> 7) & 1, bit = (byte >> b) & 1;
                    match <<= 1;
                    rc.bit(p + 0x100 + (match_bit << 8) + symbol, bit);
                    symbol = symbol * 2 + bit;
                    if (bit != match_bit) {
                        // The break skips the loop's own decrement, so without this the same bit
                        // would be coded twice.
                        --b;
                        break;
                    }
                }
            }
            for (; b >= 0; --b) {
                const uint32_t bit = (byte >> b) & 1;
                rc.bit(p + symbol, bit);
                symbol = symbol * 2 + bit;
            }
            pos += 1;
            state = (state << 1) & 2;
            continue;
        }
        rc.bit(probs + LZ_IS_MATCH + position_context, 1);
        if (token.offset == 0) {
            rc.bit(probs + LZ_IS_REP + state, 1);
            code_number(&rc, probs + LZ_REP_LENGTH, token.length - 1);
        } else {
            // Directly after a match the decoder reads no repeat flag and takes the offset as new,
            // so none is written. For the same reason a repeat token must not follow a match;
            // parse never offers one there.
            if (!(state & 1)) rc.bit(probs + LZ_IS_REP + state, 0);
            // The length goes first because the decoder needs it to choose the offset's table.
            code_number(&rc, probs + LZ_LENGTH, token.length - 1);
            code_number(&rc, probs + LZ_OFFSET + (token.length > 2 ? LZ_NUMBER_SIZE : 0), token.offset);
            rep = token.offset;
        }
        pos += token.length;
        state = ((state << 1) & 2) | 1;
    }
    if (final_probs) *final_probs = model.probs;
    return rc.finish();
}

// Prices in 1/64 bit from a fixed table of probabilities.
struct Prices {
    std::vector<uint16_t> probs;
    uint32_t table[LZ_PROB_ONE + 1];

    // An even chance, 2048 of 4096, costs 64 units, and 1024 costs 128.
    explicit Prices(std::vector<uint16_t> from) : probs(std::move(from)) {
        for (uint32_t p = 1; p <= LZ_PROB_ONE; ++p)
            table[p] = static_cast<uint32_t>(std::lround(-std::log2(p / double(LZ_PROB_ONE)) * 64));
        // Keeps a probability of 0 at the finite price of 1/4096, 768 units, where the logarithm
        // has no value.
        table[0] = table[1];
    }
    // The stored probability is that of a 0 bit, so a 1 is priced by the remainder.
    uint32_t bit(uint32_t index, uint32_t bit) const {
        const uint32_t p = probs[index];
        return table[bit ? LZ_PROB_ONE - p : p];
    }
    // Walks the same probabilities as code_number, and literal below those of code_tokens, but
    // adds prices and adapts nothing. If the walks differ the stream still decodes, but the parse
    // chooses by wrong costs.
    uint32_t number(uint32_t base, uint32_t value) const {
        int top = 31;
        while (!(value >> top)) --top;
        uint32_t v = 1, i = 0, price = 0;
        for (int b = top - 1; b >= 0; --b) {
            const uint32_t more = v < 64 ? base + v : base + 128 + i;
            const uint32_t bit_value = (value >> b) & 1;
            price += bit(more, 1) + bit(more + (v < 64 ? 64 : 32), bit_value);
            v = 2 * v + bit_value;
            ++i;
        }
        return price + bit(v < 64 ? base + v : base + 128 + i, 0);
    }
    uint32_t literal(const uint8_t* data, uint32_t pos, uint32_t state, uint32_t rep) const {
        const uint32_t base = LZ_LITERAL + 0x300 * (pos ? data[pos - 1] >> (8 - LZ_LITERAL_BITS) : 0);
        const uint32_t byte = data[pos];
        uint32_t symbol = 1, price = 0;
        int b = 7;
        if (state & 1) {
            uint32_t match = data[pos - rep];
            for (; b >= 0; --b) {
                const uint32_t match_bit = (match >> 7) & 1, bit_value = (byte >> b) & 1;
                match <<= 1;
                price += bit(base + 0x100 + (match_bit << 8) + symbol, bit_value);
                symbol = symbol * 2 + bit_value;
                if (bit_value != match_bit) {
                    --b;
                    break;
                }
            }
        }
        for (; b >= 0; --b) {
            const uint32_t bit_value = (byte >> b) & 1;
            price += bit(base + symbol, bit_value);
            symbol = symbol * 2 + bit_value;
        }
        return price;
    }
};

struct Candidate {
    uint32_t length, offset;
};

// For each position the matches worth trying: for each length reached, the
// nearest offset that reaches it (lengths rising).
struct Matches {
    std::vector<uint32_t> first;  // size + 1: candidates of pos are [first[pos], first[pos + 1])
    std::vector<Candidate> list;
};

// offset must be from 1 to pos. The match may run past pos into itself: in "aaaa", position 1 with
// offset 1 has length 3, which the decoder reproduces because it copies byte by byte.
uint32_t match_length(const uint8_t* data, uint32_t size, uint32_t pos, uint32_t offset) {
    const uint32_t limit = size - pos < MAX_LENGTH ? size - pos : MAX_LENGTH;
    uint32_t n = 0;
    while (n < limit && data[pos + n] == data[pos + n - offset]) ++n;
    return n;
}

Matches find_matches(const uint8_t* data, uint32_t size) {
    Matches matches;
    matches.first.assign(size + 1, 0);
    constexpr uint32_t NONE = 0xFFFFFFFFu;
    // An input of 1,000 bytes gets 10 bits, or 1,024 entries.
    uint32_t hash_bits = 8;  // tables about as large as the input, 2^16 at most
    while (hash_bits < 16 && (1u << hash_bits) < size) ++hash_bits;
    std::vector<uint32_t> head(1u << hash_bits, NONE), chain(size, NONE), pair(1u << hash_bits, NONE);
    // Reads three bytes, so the caller must first check that pos + 2 is inside the data.
    auto hash3 = [&](uint32_t pos) {
        const uint32_t v = data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16;
        return (v * 2654435761u) >> (32 - hash_bits);
    };
    uint32_t skip_until = 0;  // inside a match longer than NICE_LENGTH, which the parse takes whole
    for (uint32_t pos = 0; pos < size; ++pos) {
        matches.first[pos] = static_cast<uint32_t>(matches.list.size());
        const bool skip = pos < skip_until;
        // Starting at MAX_LENGTH makes the chain loop below stop at once. Skipped positions are
        // still entered in the tables, so later matches can point into them.
        uint32_t best = skip ? MAX_LENGTH : MIN_MATCH - 1;
        if (pos + 1 < size) {
            const uint32_t key = ((data[pos] | data[pos + 1] << 8) * 2654435761u) >> (32 - hash_bits);
            const uint32_t last = pair[key];
            // Different pairs can share a key, so the bytes themselves are compared.
            if (last != NONE && !skip && data[last] == data[pos] && data[last + 1] == data[pos + 1]) {
                const uint32_t length = match_length(data, size, pos, pos - last);
                if (length >= MIN_MATCH) {
                    matches.list.push_back({length, pos - last});
                    best = length;
                }
            }
            pair[key] = pos;
        }
        if (pos + 2 < size) {
            const uint32_t h = hash3(pos);
            uint32_t depth = 0;
            // The chain runs from the newest place to the oldest, so offsets grow. Keeping only
            // longer matches therefore leaves the nearest one found for each length.
            for (uint32_t at = head[h]; at != NONE && depth < CHAIN_DEPTH && best < MAX_LENGTH;
                 at = chain[at], ++depth) {
                const uint32_t offset = pos - at;
                // Nothing longer fits once the match reaches the end of the data; this also keeps
                // the read of data[pos + best] below in bounds.
                if (pos + best >= size || best > NICE_LENGTH) break;
                // A longer match has to agree at this byte, so most comparisons can end here.
                if (data[at + best] != data[pos + best]) continue;
                const uint32_t length = match_length(data, size, pos, offset);
                if (length > best) {
                    matches.list.push_back({length, offset});
                    best = length;
                }
            }
            chain[pos] = head[h];
            head[h] = pos;
        }
        // A match of 300 at position 100 leaves positions 101 to 399 without candidates.
        if (!skip && best > NICE_LENGTH) skip_until = pos + best;
    }
    matches.first[size] = static_cast<uint32_t>(matches.list.size());
    return matches;
}

// Tokens only lead forward, so a position's cost is final when the loop reaches it. Each position
// keeps one arrival with its rep and state; a dearer arrival that would make later tokens cheaper
// is lost, so the result is a good parse, not a proven best.
std::vector<Token> parse(const uint8_t* data, uint32_t size, const Matches& matches, const Prices& prices) {
    struct Node {
        uint64_t cost;
        uint32_t length, offset;  // the token arriving here
        uint32_t rep, state;
    };
    constexpr uint64_t UNREACHED = ~0ull;
    std::vector<Node> nodes(size + 1, Node{UNREACHED, 0, 0, 1, 0});
    nodes[0].cost = 0;
    std::vector<uint32_t> length_price(NICE_LENGTH + 2), rep_length_price(NICE_LENGTH + 2);
    for (uint32_t l = 2; l <= NICE_LENGTH + 1; ++l) {
        length_price[l] = prices.number(LZ_LENGTH, l - 1);
        rep_length_price[l] = prices.number(LZ_REP_LENGTH, l - 1);
    }
    // Only a strictly lower cost replaces an arrival, so on a tie the earlier offer stays.
    auto offer = [&](uint32_t to, uint64_t cost, uint32_t length, uint32_t offset, uint32_t rep, uint32_t state) {
        if (cost < nodes[to].cost) nodes[to] = Node{cost, length, offset, rep, state};
    };
    for (uint32_t pos = 0; pos < size; ++pos) {
        const Node here = nodes[pos];
        const uint32_t context = here.state << 2 | (pos & 3);
        const uint32_t after_literal = (here.state << 1) & 2, after_match = after_literal | 1;
        // A literal.
        offer(pos + 1,
              here.cost + prices.bit(LZ_IS_MATCH + context, 0) + prices.literal(data, pos, here.state, here.rep), 1,
              0, here.rep, after_literal);
        const uint64_t match_cost = here.cost + prices.bit(LZ_IS_MATCH + context, 1);
        // A repeat of the last offset (after a literal only).
        if (!(here.state & 1) && pos >= here.rep) {
            const uint32_t length = match_length(data, size, pos, here.rep);
            const uint64_t base = match_cost + prices.bit(LZ_IS_REP + here.state, 1);
            if (length > NICE_LENGTH) {
                offer(pos + length, base + prices.number(LZ_REP_LENGTH, length - 1), length, 0, here.rep, after_match);
                // One less than the length, as the loop adds the last step. The positions jumped
                // over are not used as starting points.
                pos += length - 1;
                continue;
            } else {
                // Shorter lengths are offered too, since ending a match early can let a cheaper
                // token follow.
                for (uint32_t l = MIN_MATCH; l <= length; ++l)
                    offer(pos + l, base + rep_length_price[l], l, 0, here.rep, after_match);
            }
        }
        // New offsets.
        const uint64_t base = match_cost + (here.state & 1 ? 0 : prices.bit(LZ_IS_REP + here.state, 0));
        // The first length not yet offered by a nearer candidate. With lengths 4 at offset 10 and
        // 9 at offset 500, the first serves 2 to 4 and the second 5 to 9.
        uint32_t from = MIN_MATCH, jump = 0;
        for (uint32_t c = matches.first[pos]; c < matches.first[pos + 1]; ++c) {
            const Candidate candidate = matches.list[c];
            const uint32_t short_price = prices.number(LZ_OFFSET, candidate.offset);
            const uint32_t long_price = prices.number(LZ_OFFSET + LZ_NUMBER_SIZE, candidate.offset);
            if (candidate.length > NICE_LENGTH) {
                offer(pos + candidate.length,
                      base + prices.number(LZ_LENGTH, candidate.length - 1) + long_price, candidate.length,
                      candidate.offset, candidate.offset, after_match);
                jump = candidate.length;
            }
            // The length_price table is filled for lengths up to just past NICE_LENGTH; a longer
            // candidate was priced on its own above.
            const uint32_t top = candidate.length < NICE_LENGTH ? candidate.length : NICE_LENGTH;
            for (uint32_t l = from; l <= top; ++l)
                offer(pos + l, base + length_price[l] + (l > 2 ? long_price : short_price), l, candidate.offset,
                      candidate.offset, after_match);
            if (top + 1 > from) from = top + 1;
        }
        if (jump) pos += jump - 1;
    }
    std::vector<Token> tokens;
    // Each node knows only the token that arrived at it, so the path is read from the end and then
    // reversed.
    for (uint32_t pos = size; pos > 0;) {
        const Node& node = nodes[pos];
        tokens.push_back({node.length, node.offset});
        pos -= node.length;
    }
    return std::vector<Token>(tokens.rbegin(), tokens.rend());
}

}  // namespace

std::vector<uint8_t> lz_compress(const uint8_t* data, uint32_t size) {
    // An empty input gives four zero bytes, which the decoder reads before it looks at the size.
    if (size == 0) return RangeEncoder().finish();
    // Matches do not depend on prices, so one search serves all passes.
    const Matches matches = find_matches(data, size);
    std::vector<uint16_t> probs(LZ_PROB_COUNT, LZ_PROB_ONE / 2);
    std::vector<uint8_t> best;
    for (int pass = 0; pass < PASSES; ++pass) {
        const std::vector<Token> tokens = parse(data, size, matches, Prices(probs));
        // Leaves this pass's final probabilities in probs, to price the next pass. The first pass
        // prices every bit at an even chance.
        std::vector<uint8_t> coded = code_tokens(data, tokens, &probs);
        // A later pass can come out larger, because its prices describe the previous parse, so the
        // last result is not simply taken.
        if (best.empty() || coded.size() < best.size()) best.swap(coded);
    }
    return best;
}

// Calls to one target from different places get equal operands, which then match as repeated
// bytes. At rva 0x1000, a call at 0x10 with operand 0x20 and one at 0x40 with operand -0x10 both
// become 0x1035. Sums wrap at 32 bits, and lz_calls_restore subtracts the same amount.
void lz_calls_transform(uint8_t* code, uint32_t size, uint32_t rva) {
    uint32_t i = 0;
    while (i + 5 <= size) {
        if ((code[i] & 0xFE) == 0xE8) {
            uint32_t operand;
            std::memcpy(&operand, code + i + 1, 4);
            operand += rva + i + 5;
            std::memcpy(code + i + 1, &operand, 4);
            // The changed operand must be stepped over, as lz_calls_restore does. An E8 or E9
            // inside it would otherwise count as an opcode and the two scans would part.
            i += 5;
        } else {
            ++i;
        }
    }
}
