// A Brotli decoder (RFC 7932) for the builds that have no Brotli library. Straightforward rather than
// fast: prefix codes are decoded bit by bit from their canonical form. Every malformed stream gives
// nothing; no input can make it read or write out of bounds.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brotli_decoder.hpp"
#include "brotli_tables.hpp"

namespace kelto {
namespace {

struct Malformed {};

class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> input) : input_(input) {}

    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value |= static_cast<std::uint32_t>(bit()) << i;
        }
        return value;
    }
    int bit() {
        if (position_ >= input_.size() * 8) {
            throw Malformed{};
        }
        const int value = (input_[position_ / 8] >> (position_ % 8)) & 1;
        ++position_;
        return value;
    }
    // Skips to the next byte boundary; the skipped bits must be zero.
    void align() {
        while (position_ % 8 != 0) {
            if (bit() != 0) {
                throw Malformed{};
            }
        }
    }
    std::uint8_t byte() {
        if (position_ % 8 != 0 || position_ / 8 >= input_.size()) {
            throw Malformed{};
        }
        const std::uint8_t value = input_[position_ / 8];
        position_ += 8;
        return value;
    }
    bool at_end() const { return position_ / 8 >= input_.size(); }

  private:
    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
};

// A canonical prefix code: symbols sorted by (length, value), counted by length.
class PrefixCode {
  public:
    PrefixCode() = default;
    PrefixCode(const std::vector<std::uint8_t>& lengths) {
        std::array<int, 16> offsets{};
        int used = 0;
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] != 0) {
                ++counts_[lengths[symbol]];
                ++used;
            }
        }
        if (used == 1) {  // a single symbol takes no bits
            for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
                if (lengths[symbol] != 0) {
                    single_ = static_cast<int>(symbol);
                }
            }
            return;
        }
        for (int length = 1; length < 16; ++length) {
            offsets[length] = offsets[length - 1] + counts_[length - 1];
        }
        symbols_.resize(static_cast<std::size_t>(used));
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] != 0) {
                symbols_[static_cast<std::size_t>(offsets[lengths[symbol]]++)] =
                    static_cast<std::uint16_t>(symbol);
            }
        }
    }

    int read(BitReader& in) const {
        if (single_ >= 0) {
            return single_;
        }
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length < 16; ++length) {
            code |= in.bit();
            const int count = counts_[length];
            if (code - first < count) {
                return symbols_[static_cast<std::size_t>(index + code - first)];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        throw Malformed{};
    }

  private:
    std::array<int, 16> counts_{};
    std::vector<std::uint16_t> symbols_;
    int single_ = -1;
};

int alphabet_bits(int alphabet_size) {
    int bits = 0;
    while ((1 << bits) < alphabet_size) {
        ++bits;
    }
    return bits;
}

// A simple prefix code (RFC 7932 section 3.4): up to four distinct symbols with fixed length patterns.
PrefixCode read_simple_prefix_code(BitReader& in, int alphabet_size) {
    std::vector<std::uint8_t> lengths(static_cast<std::size_t>(alphabet_size), 0);
    const int count = static_cast<int>(in.bits(2)) + 1;
    std::array<int, 4> symbols{};
    for (int i = 0; i < count; ++i) {
        symbols[i] = static_cast<int>(in.bits(alphabet_bits(alphabet_size)));
        if (symbols[i] >= alphabet_size) {
            throw Malformed{};
        }
        for (int j = 0; j < i; ++j) {
            if (symbols[j] == symbols[i]) {
                throw Malformed{};
            }
        }
    }
    static constexpr std::array<std::array<std::uint8_t, 4>, 5> kShapes{
        {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 2, 0}, {2, 2, 2, 2}, {1, 2, 3, 3}}};
    int shape = count - 1;
    if (count == 4 && in.bit() == 1) {
        shape = 4;
    }
    for (int i = 0; i < count; ++i) {
        lengths[static_cast<std::size_t>(symbols[i])] =
            count == 1 ? 1 : kShapes[static_cast<std::size_t>(shape)][static_cast<std::size_t>(i)];
    }
    return PrefixCode(lengths);
}

// One code length of the code-length alphabet, in its own fixed code (RFC 7932 section 3.5).
int read_code_length_code_length(BitReader& in) {
    // First bit read first: 00 -> 0, 10 -> 4, 01 -> 3, 110 -> 2, 1110 -> 1, 1111 -> 5.
    const int b0 = in.bit();
    const int b1 = in.bit();
    if (b0 == 0) {
        return b1 == 0 ? 0 : 3;
    }
    if (b1 == 0) {
        return 4;
    }
    if (in.bit() == 0) {
        return 2;
    }
    return in.bit() == 0 ? 1 : 5;
}

// A complex code's first part: the code lengths of the code-length alphabet, from HSKIP on.
PrefixCode read_code_length_code(BitReader& in, std::uint32_t hskip) {
    // They come in this order.
    static constexpr std::array<int, 18> kOrder{1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<std::uint8_t> code_lengths(18, 0);
    int space = 32;
    int nonzero = 0;
    for (std::size_t i = hskip; i < kOrder.size() && space > 0; ++i) {
        const int length = read_code_length_code_length(in);
        code_lengths[static_cast<std::size_t>(kOrder[i])] = static_cast<std::uint8_t>(length);
        if (length != 0) {
            space -= 32 >> length;
            ++nonzero;
        }
    }
    if (nonzero != 1 && space != 0) {
        throw Malformed{};
    }
    return PrefixCode(code_lengths);
}

// A complex code's second part: the symbols' code lengths, with repeats (16) and runs of zeros (17).
std::vector<std::uint8_t> read_symbol_code_lengths(BitReader& in, const PrefixCode& length_code,
                                                   int alphabet_size) {
    std::vector<std::uint8_t> lengths(static_cast<std::size_t>(alphabet_size), 0);
    int symbol = 0;
    int previous_nonzero = 8;
    std::uint32_t repeat = 0;  // at least 3 once set, so the shift below never sees a negative value
    int repeat_length = 0;
    std::uint32_t filled = 0;
    while (symbol < alphabet_size && filled < 32768U) {
        const int code = length_code.read(in);
        if (code < 16) {
            repeat = 0;
            lengths[static_cast<std::size_t>(symbol++)] = static_cast<std::uint8_t>(code);
            if (code != 0) {
                previous_nonzero = code;
                filled += 32768U >> code;
            }
            continue;
        }
        const int extra_bits = code == 16 ? 2 : 3;
        const int new_length = code == 16 ? previous_nonzero : 0;
        if (repeat_length != new_length) {
            repeat = 0;
            repeat_length = new_length;
        }
        const std::uint32_t old_repeat = repeat;
        if (repeat > 0) {
            repeat = (repeat - 2) << extra_bits;
        }
        repeat += in.bits(extra_bits) + 3;
        const std::uint32_t delta = repeat - old_repeat;
        if (static_cast<std::uint32_t>(symbol) + delta > static_cast<std::uint32_t>(alphabet_size)) {
            throw Malformed{};
        }
        for (std::uint32_t i = 0; i < delta; ++i) {
            lengths[static_cast<std::size_t>(symbol++)] = static_cast<std::uint8_t>(repeat_length);
            if (repeat_length != 0) {
                filled += 32768U >> repeat_length;
            }
        }
    }
    if (filled != 32768U) {
        throw Malformed{};
    }
    return lengths;
}

// A prefix code over alphabet_size symbols (RFC 7932 section 3.5), in the simple or the complex form.
PrefixCode read_prefix_code(BitReader& in, int alphabet_size) {
    const std::uint32_t hskip = in.bits(2);
    if (hskip == 1) {
        return read_simple_prefix_code(in, alphabet_size);
    }
    const PrefixCode length_code = read_code_length_code(in, hskip);
    return PrefixCode(read_symbol_code_lengths(in, length_code, alphabet_size));
}

std::uint32_t read_count_1_to_256(BitReader& in) {
    if (in.bit() == 0) {
        return 1;
    }
    const std::uint32_t n = in.bits(3);
    if (n == 0) {
        return 2;
    }
    return (1U << n) + 1 + in.bits(static_cast<int>(n));
}

struct Range {
    std::uint32_t base;
    int extra;
};
constexpr std::array<Range, 26> kBlockLength{
    {{1, 2},   {5, 2},   {9, 2},   {13, 2},    {17, 3},    {25, 3},    {33, 3},    {41, 3},    {49, 4},
     {65, 4},  {81, 4},  {97, 4},  {113, 5},   {145, 5},   {177, 5},   {209, 5},   {241, 6},   {305, 6},
     {369, 7}, {497, 8}, {753, 9}, {1265, 10}, {2289, 11}, {4337, 12}, {8433, 13}, {16625, 24}}};
constexpr std::array<Range, 24> kInsertLength{
    {{0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},     {5, 0},     {6, 1},     {8, 1},
     {10, 2},  {14, 2},  {18, 3},  {26, 3},  {34, 4},    {50, 4},    {66, 5},    {98, 5},
     {130, 6}, {194, 7}, {322, 8}, {578, 9}, {1090, 10}, {2114, 12}, {6210, 14}, {22594, 24}}};
constexpr std::array<Range, 24> kCopyLength{{{2, 0},   {3, 0},   {4, 0},   {5, 0},   {6, 0},     {7, 0},
                                             {8, 0},   {9, 0},   {10, 1},  {12, 1},  {14, 2},    {18, 2},
                                             {22, 3},  {30, 3},  {38, 4},  {54, 4},  {70, 5},    {102, 5},
                                             {134, 6}, {198, 7}, {326, 8}, {582, 9}, {1094, 10}, {2118, 24}}};

std::uint32_t read_range(BitReader& in, const Range& range) {
    return range.base + in.bits(range.extra);
}

// One of the three block categories (literals, commands, distances).
struct BlockCategory {
    std::uint32_t types = 1;
    PrefixCode type_code;
    PrefixCode count_code;
    std::uint32_t type = 0;
    std::uint32_t count = 1U << 24;
    std::array<std::uint32_t, 2> recent{1, 0};  // second-to-last and last block type

    void read_header(BitReader& in) {
        types = read_count_1_to_256(in);
        if (types >= 2) {
            type_code = read_prefix_code(in, static_cast<int>(types) + 2);
            count_code = read_prefix_code(in, 26);
            count = read_range(in, kBlockLength[static_cast<std::size_t>(count_code.read(in))]);
        }
    }
    // Called before each symbol of the category.
    void next(BitReader& in) {
        if (types < 2) {
            return;
        }
        if (count == 0) {
            const int symbol = type_code.read(in);
            std::uint32_t new_type = symbol == 0   ? recent[0]
                                     : symbol == 1 ? recent[1] + 1
                                                   : static_cast<std::uint32_t>(symbol - 2);
            if (new_type >= types) {
                new_type -= types;
            }
            recent = {recent[1], new_type};
            type = new_type;
            count = read_range(in, kBlockLength[static_cast<std::size_t>(count_code.read(in))]);
        }
        --count;
    }
};

std::vector<std::uint8_t> read_context_map(BitReader& in, std::size_t size, std::uint32_t& trees) {
    trees = read_count_1_to_256(in);
    std::vector<std::uint8_t> map(size, 0);
    if (trees < 2) {
        return map;
    }
    const std::uint32_t rle_max = in.bit() == 1 ? in.bits(4) + 1 : 0;
    const PrefixCode code = read_prefix_code(in, static_cast<int>(trees + rle_max));
    for (std::size_t i = 0; i < size;) {
        const auto symbol = static_cast<std::uint32_t>(code.read(in));
        if (symbol == 0) {
            map[i++] = 0;
        } else if (symbol <= rle_max) {
            const std::uint32_t run = (1U << symbol) + in.bits(static_cast<int>(symbol));
            if (i + run > size) {
                throw Malformed{};
            }
            i += run;  // already zero
        } else {
            map[i++] = static_cast<std::uint8_t>(symbol - rle_max);
        }
    }
    if (in.bit() == 1) {  // inverse move-to-front
        std::array<std::uint8_t, 256> order;
        for (int i = 0; i < 256; ++i) {
            order[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        }
        for (std::uint8_t& value : map) {
            const std::uint8_t index = value;
            value = order[index];
            std::memmove(order.data() + 1, order.data(), index);
            order[0] = value;
        }
    }
    for (std::uint8_t value : map) {
        if (value >= trees) {
            throw Malformed{};
        }
    }
    return map;
}

std::uint8_t literal_context(int mode, std::uint8_t last, std::uint8_t before_last) {
    switch (mode) {
        case 0:
            return last & 0x3f;
        case 1:
            return last >> 2;
        case 2:
            return brotli::kUtf8ContextLast[last] | brotli::kUtf8ContextBeforeLast[before_last];
        default: {
            auto signed_class = [](int b) {
                return b == 0    ? 0
                       : b < 16  ? 1
                       : b < 64  ? 2
                       : b < 128 ? 3
                       : b < 192 ? 4
                       : b < 240 ? 5
                       : b < 255 ? 6
                                 : 7;
            };
            return static_cast<std::uint8_t>((signed_class(last) << 3) | signed_class(before_last));
        }
    }
}

// Upper-cases one UTF-8 character in place as the format defines it; returns its length.
std::size_t to_upper(std::uint8_t* p, std::size_t available) {
    if (p[0] < 0xC0) {
        if (p[0] >= 'a' && p[0] <= 'z') {
            p[0] ^= 32;
        }
        return 1;
    }
    if (p[0] < 0xE0) {
        if (available > 1) {
            p[1] ^= 32;
        }
        return 2;
    }
    if (available > 2) {
        p[2] ^= 5;
    }
    return 3;
}

constexpr std::array<int, 25> kSizeBits{0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                        9, 9, 8, 7, 7,  8,  7,  7,  6,  6,  5,  5};

void append_dictionary_word(std::vector<std::uint8_t>& out, std::uint32_t length, std::uint32_t word_id) {
    if (length < 4 || length > 24) {
        throw Malformed{};
    }
    std::uint32_t offset = 0;
    for (std::uint32_t l = 4; l < length; ++l) {
        offset += l << kSizeBits[l];
    }
    const std::uint32_t bits = static_cast<std::uint32_t>(kSizeBits[length]);
    const std::uint32_t index = word_id & ((1U << bits) - 1);
    const std::uint32_t transform_id = word_id >> bits;
    if (transform_id >= 121) {
        throw Malformed{};
    }
    const brotli::Transform& transform = brotli::kTransforms[transform_id];
    const std::size_t start = std::size_t{offset} + std::size_t{index} * length;
    std::vector<std::uint8_t> word(brotli::kDictionary + start, brotli::kDictionary + start + length);
    if (transform.type >= 1 && transform.type <= 9) {
        word.resize(word.size() > static_cast<std::size_t>(transform.type) ? word.size() - transform.type
                                                                           : 0);
    } else if (transform.type >= 12) {
        const std::size_t skip = static_cast<std::size_t>(transform.type - 11);
        word.erase(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(std::min(skip, word.size())));
    } else if (transform.type == 10 && !word.empty()) {
        to_upper(word.data(), word.size());
    } else if (transform.type == 11) {
        for (std::size_t i = 0; i < word.size();) {
            i += to_upper(word.data() + i, word.size() - i);
        }
    }
    out.insert(out.end(), transform.prefix, transform.prefix + std::strlen(transform.prefix));
    out.insert(out.end(), word.begin(), word.end());
    out.insert(out.end(), transform.suffix, transform.suffix + std::strlen(transform.suffix));
}

// The prefix codes and context maps of one compressed meta-block, and where its output ends.
struct MetaBlock {
    std::array<BlockCategory, 3> blocks;  // literals, commands, distances
    std::uint32_t postfix_bits = 0;
    std::uint32_t direct = 0;
    std::vector<int> modes;
    std::vector<std::uint8_t> literal_map;
    std::vector<std::uint8_t> distance_map;
    std::vector<PrefixCode> literal_codes;
    std::vector<PrefixCode> command_codes;
    std::vector<PrefixCode> distance_codes;
    std::size_t end = 0;

    // The rest of a compressed meta-block's header: block types, distance parameters, context maps, codes.
    void read_header(BitReader& in) {
        for (BlockCategory& category : blocks) {
            category.read_header(in);
        }
        postfix_bits = in.bits(2);
        direct = in.bits(4) << postfix_bits;
        modes.resize(blocks[0].types);
        for (int& mode : modes) {
            mode = static_cast<int>(in.bits(2));
        }
        std::uint32_t literal_trees = 0;
        literal_map = read_context_map(in, std::size_t{64} * blocks[0].types, literal_trees);
        std::uint32_t distance_trees = 0;
        distance_map = read_context_map(in, std::size_t{4} * blocks[2].types, distance_trees);
        for (std::uint32_t i = 0; i < literal_trees; ++i) {
            literal_codes.push_back(read_prefix_code(in, 256));
        }
        for (std::uint32_t i = 0; i < blocks[1].types; ++i) {
            command_codes.push_back(read_prefix_code(in, 704));
        }
        const int distance_alphabet = 16 + static_cast<int>(direct) + (48 << postfix_bits);
        for (std::uint32_t i = 0; i < distance_trees; ++i) {
            distance_codes.push_back(read_prefix_code(in, distance_alphabet));
        }
    }
};

// The state that lasts across meta-blocks: the input, the output and the distance ring buffer.
class Decoder {
  public:
    explicit Decoder(std::span<const std::uint8_t> stream) : in_(stream) {}

    // The whole stream: the window size, then meta-blocks up to the last.
    std::vector<std::uint8_t> decode() {
        read_window_bits();
        while (read_meta_block()) {
        }
        // Nothing may follow the stream but the zero bits that fill its last byte.
        in_.align();
        if (!in_.at_end()) {
            throw Malformed{};
        }
        return std::move(out_);
    }

  private:
    // The stream header: the sliding window's size (WBITS).
    void read_window_bits() {
        int window_bits = 16;
        if (in_.bit() == 1) {
            const std::uint32_t n = in_.bits(3);
            if (n != 0) {
                window_bits = 17 + static_cast<int>(n);
            } else {
                const std::uint32_t m = in_.bits(3);
                if (m == 1) {
                    throw Malformed{};  // the large-window extension is not part of the format
                }
                window_bits = m == 0 ? 17 : 8 + static_cast<int>(m);
            }
        }
        max_backward_ = (std::size_t{1} << window_bits) - 16;
    }

    // One meta-block, header and data; false once the last one has been read.
    bool read_meta_block() {
        const bool last = in_.bit() == 1;
        if (last && in_.bit() == 1) {
            return false;  // the last meta-block is empty
        }
        const std::uint32_t nibbles_code = in_.bits(2);
        if (nibbles_code == 3) {  // metadata: skipped
            skip_metadata();
            return !last;
        }
        const std::uint32_t length = read_meta_block_length(nibbles_code);
        if (!last && in_.bit() == 1) {  // uncompressed
            copy_uncompressed(length);
            return true;
        }
        decode_compressed(length);
        return !last;
    }

    // A metadata meta-block after MNIBBLES: the reserved bit, MSKIPBYTES, MSKIPLEN and the skipped bytes.
    void skip_metadata() {
        if (in_.bit() != 0) {
            throw Malformed{};
        }
        const std::uint32_t skip_bytes = in_.bits(2);
        std::uint32_t skip = 0;
        for (std::uint32_t i = 0; i < skip_bytes; ++i) {
            const std::uint32_t byte = in_.bits(8);
            if (i + 1 == skip_bytes && skip_bytes > 1 && byte == 0) {
                throw Malformed{};
            }
            skip |= byte << (8 * i);
        }
        skip += skip_bytes > 0 ? 1 : 0;
        in_.align();
        for (std::uint32_t i = 0; i < skip; ++i) {
            in_.byte();
        }
    }

    // MLEN: the meta-block's uncompressed length, in nibbles_code + 4 nibbles.
    std::uint32_t read_meta_block_length(std::uint32_t nibbles_code) {
        const int nibbles = static_cast<int>(nibbles_code) + 4;
        std::uint32_t length = 0;
        for (int i = 0; i < nibbles; ++i) {
            const std::uint32_t nibble = in_.bits(4);
            if (i + 1 == nibbles && nibbles > 4 && nibble == 0) {
                throw Malformed{};
            }
            length |= nibble << (4 * i);
        }
        return length + 1;
    }

    // An uncompressed meta-block's data: byte-aligned raw bytes.
    void copy_uncompressed(std::uint32_t length) {
        in_.align();
        for (std::uint32_t i = 0; i < length; ++i) {
            out_.push_back(in_.byte());
        }
    }

    // A compressed meta-block after MLEN: its header, then commands until its output is complete.
    void decode_compressed(std::uint32_t length) {
        MetaBlock block;
        block.read_header(in_);
        block.end = out_.size() + length;
        while (out_.size() < block.end) {
            decode_insert_and_copy(block);
        }
    }

    // One command: its insert-and-copy length code, the literals, then the distance and the copy.
    void decode_insert_and_copy(MetaBlock& block) {
        block.blocks[1].next(in_);
        const auto command = static_cast<std::uint32_t>(block.command_codes[block.blocks[1].type].read(in_));
        static constexpr std::array<std::uint32_t, 11> kInsertBase{0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
        static constexpr std::array<std::uint32_t, 11> kCopyBase{0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};
        const std::uint32_t cell = command >> 6;
        const std::uint32_t insert_code = kInsertBase[cell] + ((command >> 3) & 7);
        const std::uint32_t copy_code = kCopyBase[cell] + (command & 7);
        const std::uint32_t insert = read_range(in_, kInsertLength[insert_code]);
        const std::uint32_t copy = read_range(in_, kCopyLength[copy_code]);
        insert_literals(block, insert);
        if (out_.size() >= block.end) {
            return;  // the meta-block ends after the literals; the copy length goes unused
        }
        std::uint32_t distance = 0;
        bool push = true;
        if (cell < 2) {
            distance = last_distance(0);
            push = false;
        } else {
            distance = read_distance(block, copy, push);
        }
        copy_match(block, copy, distance, push);
    }

    // A command's literals, each in the prefix code its block type and context select.
    void insert_literals(MetaBlock& block, std::uint32_t insert) {
        for (std::uint32_t i = 0; i < insert; ++i) {
            if (out_.size() >= block.end) {
                throw Malformed{};
            }
            block.blocks[0].next(in_);
            const std::uint8_t p1 = out_.empty() ? 0 : out_.back();
            const std::uint8_t p2 = out_.size() < 2 ? 0 : out_[out_.size() - 2];
            const std::uint8_t context = literal_context(block.modes[block.blocks[0].type], p1, p2);
            out_.push_back(static_cast<std::uint8_t>(
                block.literal_codes[block.literal_map[64 * block.blocks[0].type + context]].read(in_)));
        }
    }

    // A command's distance code and its extra bits; push tells whether it enters the ring buffer.
    std::uint32_t read_distance(MetaBlock& block, std::uint32_t copy, bool& push) {
        block.blocks[2].next(in_);
        const std::uint32_t context = copy > 4 ? 3 : copy - 2;
        const auto symbol = static_cast<std::uint32_t>(
            block.distance_codes[block.distance_map[4 * block.blocks[2].type + context]].read(in_));
        if (symbol < 16) {
            static constexpr std::array<int, 16> kBack{0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
            static constexpr std::array<int, 16> kDelta{0, 0, 0, 0, -1, 1, -2, 2, -3, 3, -1, 1, -2, 2, -3, 3};
            const std::int64_t value =
                static_cast<std::int64_t>(last_distance(kBack[symbol])) + kDelta[symbol];
            if (value <= 0) {
                throw Malformed{};
            }
            push = symbol != 0;
            return static_cast<std::uint32_t>(value);
        }
        if (symbol < 16 + block.direct) {
            return symbol - 15;
        }
        const std::uint32_t d = symbol - block.direct - 16;
        const std::uint32_t extra_bits = 1 + (d >> (block.postfix_bits + 1));
        const std::uint32_t high = (d >> block.postfix_bits) & 1;
        const std::uint32_t low = d & ((1U << block.postfix_bits) - 1);
        const std::uint32_t offset = ((2 + high) << extra_bits) - 4;
        return ((offset + in_.bits(static_cast<int>(extra_bits))) << block.postfix_bits) + low +
               block.direct + 1;
    }

    // A command's copy: from the output already written, or beyond it from the static dictionary.
    void copy_match(const MetaBlock& block, std::uint32_t copy, std::uint32_t distance, bool push) {
        const std::size_t reach = std::min(max_backward_, out_.size());
        if (distance > reach) {
            // A word of the static dictionary, not a copy; it does not enter the distance ring.
            append_dictionary_word(out_, copy, static_cast<std::uint32_t>(distance - reach - 1));
            if (out_.size() > block.end) {
                throw Malformed{};
            }
            return;
        }
        if (push) {
            distance_index_ = (distance_index_ + 1) % 4;
            distances_[distance_index_] = distance;
        }
        if (out_.size() + copy > block.end) {
            throw Malformed{};
        }
        for (std::uint32_t i = 0; i < copy; ++i) {
            out_.push_back(out_[out_.size() - distance]);
        }
    }

    // The distance `back` places before the last one in the ring buffer.
    std::uint32_t last_distance(int back) const {
        return distances_[(distance_index_ + 4 - static_cast<std::size_t>(back)) % 4];
    }

    BitReader in_;
    std::size_t max_backward_ = 0;
    std::vector<std::uint8_t> out_;
    std::array<std::uint32_t, 4> distances_{16, 15, 11, 4};  // the last distance is the last entry
    std::size_t distance_index_ = 3;
};

std::vector<std::uint8_t> decode(std::span<const std::uint8_t> stream) {
    return Decoder(stream).decode();
}

}  // namespace

namespace brotli {

std::optional<std::vector<std::uint8_t>> decode_stream(std::span<const std::uint8_t> stream) {
    try {
        return decode(stream);
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

}  // namespace brotli
}  // namespace kelto
