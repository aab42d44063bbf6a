/*
 * Enciphers and deciphers 64-bit blocks with DES, and strings as rows of blocks handled
 * independently of each other. The constructor turns the key into sixteen rounds of eight 6-bit
 * pieces; crypt, the core of both directions, runs a block through them forwards or backwards. The
 * bit tables are walked only for the key schedule and to fill the lookup tables that all instances
 * share. The string methods load and store blocks with the first byte most significant, so the
 * result does not depend on the machine's byte order.
 */
#include "net/wire/DES.h"

#include <cstring>

namespace {

// The tables of the standard, bit positions counted from 1 at the most significant bit.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// The inverse of kIP: kIP moves input bit 58 to place 1, and the 58th entry here is 1, which moves
// it back.
constexpr uint8_t kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                             38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                             36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                             34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Bits 8, 16, ... 64, the lowest bit of each key byte, do not appear, so keys that differ only
// there give the same schedule. The first 28 entries form the half C, the last 28 the half D.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so after the last round both 28-bit halves are back where they started.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit `from` of the `width`-bit word `in`, where bit 1 is the most significant.
uint64_t bitAt(uint64_t in, int width, int from) { return (in >> (width - from)) & 1u; }

// Entry i of the table names the input bit that becomes output bit i + 1. Entries count from the
// top of an inWidth-bit word, so inWidth must be the width the table was written for, not that of
// uint64_t.
uint64_t permute(uint64_t in, int inWidth, const uint8_t* table, int outWidth) {
    uint64_t out = 0;
    for (int i = 0; i < outWidth; ++i) {
        out = (out << 1) | bitAt(in, inWidth, table[i]);
    }
    return out;
}

// Byte-sliced lookups for the initial and final permutations, and the S-boxes with the
// permutation P already applied, so that a round is eight lookups.
struct Tables {
    uint64_t ip[8][256];
    uint64_t fp[8][256];
    uint32_t sp[8][64];

    Tables() {
        for (int byte = 0; byte < 8; ++byte) {
            for (int v = 0; v < 256; ++v) {
                // Each output bit copies a single input bit, so permuting one byte at a time with
                // the others zero and OR-ing the eight results equals permuting the whole word.
                uint64_t in = static_cast<uint64_t>(v) << (56 - 8 * byte);
                ip[byte][v] = permute(in, 64, kIP, 64);
                fp[byte][v] = permute(in, 64, kFP, 64);
            }
        }
        for (int box = 0; box < 8; ++box) {
            for (int v = 0; v < 64; ++v) {
                // The outer two of the six bits choose the row, the inner four the column. For v =
                // 27 (011011) that is row 1, column 13, which in box 0 holds 5; shifted by 28 it
                // becomes 0x50000000 before P spreads it.
                int row = ((v >> 4) & 2) | (v & 1);
                int col = (v >> 1) & 15;
                uint64_t s = static_cast<uint64_t>(kS[box][row * 16 + col]) << (28 - 4 * box);
                sp[box][v] = static_cast<uint32_t>(permute(s, 32, kP, 32));
            }
        }
    }
};

// Built on the first call; C++ makes that initialisation thread-safe, which instances used from
// several threads rely on.
const Tables& tables() {
    static const Tables s_tables;
    return s_tables;
}

uint64_t sliced(const uint64_t (&t)[8][256], uint64_t x) {
    return t[0][x >> 56] | t[1][(x >> 48) & 255] | t[2][(x >> 40) & 255] | t[3][(x >> 32) & 255] |
           t[4][(x >> 24) & 255] | t[5][(x >> 16) & 255] | t[6][(x >> 8) & 255] | t[7][x & 255];
}

// n must be 1 to 31: with 0 the left shift would be by the full 32 bits, which is undefined.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint64_t loadBE(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void storeBE(uint64_t v, char* p) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<char>(v & 255);
        v >>= 8;
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

DES::DES(const std::string& key) {
    unsigned char raw[8] = {};
    // Uses the size, not a terminator, so a zero byte inside the key does not cut it short.
    std::memcpy(raw, key.data(), key.size() < 8 ? key.size() : 8);
    uint64_t cd = permute(loadBE(raw), 64, kPC1, 56);
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF;
    uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            // Rotates within 28 bits: 0x8000001 becomes 0x0000003, the mask dropping the copy of
            // the top bit that moved to bit 28. The halves carry over, so each round's shift adds
            // to the earlier ones.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        uint64_t k = permute((static_cast<uint64_t>(c) << 28) | d, 56, kPC2, 48);
        for (int box = 0; box < 8; ++box) {
            // Box 0 gets the top six bits of the 48-bit round key (shift 42), box 7 the lowest six
            // (shift 0), matching the order of sp.
            m_subkeys[round][box] = static_cast<uint8_t>((k >> (42 - 6 * box)) & 63);
        }
    }
}

uint64_t DES::crypt(uint64_t block, bool decrypting) const {
    const Tables& t = tables();
    uint64_t x = sliced(t.ip, block);
    uint32_t l = static_cast<uint32_t>(x >> 32);
    uint32_t r = static_cast<uint32_t>(x);
    for (int i = 0; i < 16; ++i) {
        // Deciphering is the same network with the round keys in reverse, starting at
        // m_subkeys[15].
        const auto& k = m_subkeys[decrypting ? 15 - i : i];
        // The expansion E takes, for S-box j, the six bits of R that start one bit before
        // its 4-bit group, wrapping around: a rotation lines each piece up at the bottom.
        uint32_t f = t.sp[0][(rotr(r, 27) ^ k[0]) & 63] | t.sp[1][((r >> 23) ^ k[1]) & 63] |
                     t.sp[2][((r >> 19) ^ k[2]) & 63] | t.sp[3][((r >> 15) ^ k[3]) & 63] |
                     t.sp[4][((r >> 11) ^ k[4]) & 63] | t.sp[5][((r >> 7) ^ k[5]) & 63] |
                     t.sp[6][((r >> 3) ^ k[6]) & 63] | t.sp[7][(rotr(r, 31) ^ k[7]) & 63];
        // Both halves must be read before either is overwritten: the new right half needs the old
        // left one, and the new left half is the old right one.
        uint32_t next = l ^ f;
        l = r;
        r = next;
    }
    // R goes in front of L, undoing the swap of the last round; without this the reversed keys
    // would not invert the cipher.
    return sliced(t.fp, (static_cast<uint64_t>(r) << 32) | l);
}

uint64_t DES::encryptBlock(uint64_t block) const { return crypt(block, false); }
uint64_t DES::decryptBlock(uint64_t block) const { return crypt(block, true); }

std::string DES::encrypt(const std::string& text) const {
    // Like a C string copied into a zero-filled buffer: the text ends at its first zero.
    size_t n = std::strlen(text.c_str());
    // Rounds up: 8 bytes take one block, 9 take two, and 0 take none. In the loop b * 8 therefore
    // stays below n, so the subtraction for the last block cannot wrap.
    size_t blocks = (n + 7) / 8;
    std::string out(blocks * 8, '\0');
    for (size_t b = 0; b < blocks; ++b) {
        unsigned char buf[8] = {};
        size_t take = n - b * 8 < 8 ? n - b * 8 : 8;
        std::memcpy(buf, text.data() + b * 8, take);
        storeBE(encryptBlock(loadBE(buf)), &out[b * 8]);
    }
    return out;
}

std::string DES::encryptToHex(const std::string& text) const {
    static const char kHex[] = "0123456789ABCDEF";
    std::string cipher = encrypt(text);
    std::string hex(cipher.size() * 2, '0');
    for (size_t i = 0; i < cipher.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and give a bad index into
        // kHex. 0x9F gives "9F".
        auto byte = static_cast<unsigned char>(cipher[i]);
        hex[2 * i] = kHex[byte >> 4];
        hex[2 * i + 1] = kHex[byte & 15];
    }
    return hex;
}

// Keeps the zero fill, so the output is as long as the input. An empty input gives an empty
// string, not nullopt.
std::optional<std::string> DES::decrypt(const std::string& cipher) const {
    if (cipher.size() % 8 != 0) {
        return std::nullopt;
    }
    std::string out(cipher.size(), '\0');
    for (size_t b = 0; b < cipher.size(); b += 8) {
        storeBE(decryptBlock(loadBE(reinterpret_cast<const unsigned char*>(cipher.data() + b))),
                &out[b]);
    }
    return out;
}

std::optional<std::string> DES::decryptHex(const std::string& hex) const {
    // Sixteen digits make one 8-byte block, so the decrypt call below gets whole blocks.
    if (hex.size() % 16 != 0) {
        return std::nullopt;
    }
    std::string cipher(hex.size() / 2, '\0');
    for (size_t i = 0; i < cipher.size(); ++i) {
        int hi = hexDigit(hex[2 * i]);
        int lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        cipher[i] = static_cast<char>((hi << 4) | lo);
    }
    auto plain = decrypt(cipher);
    // The sender never enciphers a zero byte, so trailing zeros are all fill.
    while (plain && !plain->empty() && plain->back() == '\0') {
        plain->pop_back();
    }
    return plain;
}
