/*
 * Checks the DES class in three ways: against fixed key, plain text and cipher text triples,
 * against OpenSSL for whole texts, and on input it has to refuse. The OpenSSL helper repeats the
 * text rules of the class under test, namely the cut at a zero byte, the zero fill and upper-case
 * hex, so that the two outputs can be compared directly. No singletons are involved, so plain
 * tests without a fixture are enough.
 */
#include <gtest/gtest.h>

// The low-level DES calls are deprecated in OpenSSL 3 but are the plainest reference.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

#include <cstring>

#include "net/wire/DES.h"

namespace {

// Writes the number as eight bytes, highest first: i = 0 shifts by 56 and takes the top byte, i =
// 7 shifts by 0 and takes the lowest.
std::string keyBytes(uint64_t k) {
    std::string key(8, '\0');
    for (int i = 0; i < 8; ++i) {
        key[i] = static_cast<char>(k >> (56 - 8 * i));
    }
    return key;
}

// Zero-fill the last block, encipher block by block, write upper-case hex.
std::string opensslHex(const std::string& key, const std::string& text) {
    DES_cblock keyBlock;
    // Copies exactly eight bytes, so the key passed in must be at least that long. The unchecked
    // call below accepts keys without the DES parity bits, as text keys usually are.
    std::memcpy(keyBlock, key.data(), 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&keyBlock, &schedule);
    // Counts up to the first zero byte and not the full string. The length is then rounded up to
    // whole blocks: 0 stays 0, 1 and 8 become 8, and 17 becomes 24.
    size_t n = std::strlen(text.c_str());
    std::string padded(text.data(), n);
    padded.resize((n + 7) / 8 * 8, '\0');
    std::string hex;
    for (size_t off = 0; off < padded.size(); off += 8) {
        DES_cblock in;
        DES_cblock out;
        std::memcpy(in, padded.data() + off, 8);
        DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
        char buf[3];
        for (unsigned char byte : out) {
            std::snprintf(buf, sizeof(buf), "%02X", byte);
            hex += buf;
        }
    }
    return hex;
}

#pragma GCC diagnostic pop

}  // namespace

TEST(DESTest, KnownAnswerVectors) {
    struct Case {
        uint64_t key;
        uint64_t plain;
        uint64_t cipher;
    };
    const Case cases[] = {
        {0x133457799BBCDFF1, 0x0123456789ABCDEF, 0x85E813540F0AB405},
        {0x0123456789ABCDEF, 0x4E6F772069732074, 0x3FA40E8A984D4815},
        {0x0101010101010101, 0x8000000000000000, 0x95F8A5E5DD31D900},
        {0x0101010101010101, 0x0000000000000001, 0x166B40B44ABA4BD6},
        {0x8001010101010101, 0x0000000000000000, 0x95A8D72813DAA94D},
        {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x690F5B0D9A26939B},
        {0x0131D9619DC1376E, 0x5CD54CA83DEF57DA, 0x7A389D10354BD271},
    };
    // Encryption and decryption are each compared with a fixed value. A round trip alone would
    // also pass if both directions shared the same error.
    for (const auto& c : cases) {
        DES des(keyBytes(c.key));
        EXPECT_EQ(des.encryptBlock(c.plain), c.cipher) << std::hex << c.key;
        EXPECT_EQ(des.decryptBlock(c.cipher), c.plain) << std::hex << c.key;
    }
}

TEST(DESTest, MatchesOpenSslAndRoundTrips) {
    std::string longText;
    // Runs through the printable characters from '!' (33) to 'z' (122), so there is no zero byte
    // to cut the text short. 2000 bytes make exactly 250 blocks.
    for (int i = 0; i < 2000; ++i) {
        longText += static_cast<char>('!' + i % 90);
    }
    const std::string texts[] = {
        "",
        "a",
        "12345678",
        "0123456789abcdef",
        "0123456789abcdefg",
        longText,
        "床前明月光，疑是地上霜。",
        "{type:'answer_request','otherans':'A','thisanswer':'春风又绿江南岸'}*",
    };
    for (const std::string key : {"Vd26Poem", "Other123"}) {
        DES des(key);
        for (const auto& text : texts) {
            std::string hex = des.encryptToHex(text);
            EXPECT_EQ(hex, opensslHex(key, text)) << key << " / " << text.size() << " bytes";
            // Each started block of 8 bytes gives 16 hex digits: 17 bytes need 3 blocks and 48
            // digits, and the empty text gives none.
            EXPECT_EQ(hex.size(), (text.size() + 7) / 8 * 16);
            // The zero fill is gone after decryption: "a" is enciphered as 8 bytes and still comes
            // back as one character.
            EXPECT_EQ(des.decryptHex(hex), text);
        }
    }
}

TEST(DESTest, TextEndsAtItsFirstZeroByte) {
    DES des("Vd26Poem");
    // The explicit length is needed, because building the string from the literal alone would stop
    // at the zero byte and leave nothing to test.
    std::string withZero("ab\0cd", 5);
    EXPECT_EQ(des.encryptToHex(withZero), des.encryptToHex("ab"));
    EXPECT_EQ(des.encrypt(withZero).size(), 8u);
}

TEST(DESTest, ShortKeyIsZeroFilledAndLongKeyCut) {
    EXPECT_EQ(DES("abc").encryptToHex("hello"),
              DES(std::string("abc\0\0\0\0\0", 8)).encryptToHex("hello"));
    // Bytes after the eighth have no effect on the result.
    EXPECT_EQ(DES("Vd26Poem-extra").encryptToHex("hello"), DES("Vd26Poem").encryptToHex("hello"));
}

TEST(DESTest, MalformedCipherTextIsRefused) {
    DES des("Vd26Poem");
    std::string good = des.encryptToHex("hello world");
    std::string lower = good;
    for (auto& c : lower) {
        // std::tolower is undefined for negative values, hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(des.decryptHex(lower), "hello world");
    // Empty input succeeds with an empty text, which is a different result from the refusals
    // below.
    EXPECT_EQ(des.decryptHex(""), "");
    // The good text has 32 digits, as 11 bytes fill two blocks. Dropping one leaves an odd count,
    // and 30 digits make 15 bytes, which is not a whole number of blocks. The raw form is refused
    // for the same reason when it has 7 bytes.
    EXPECT_FALSE(des.decryptHex(good.substr(1)));
    EXPECT_FALSE(des.decryptHex(good.substr(0, 30)));
    std::string badDigit = good;
    badDigit[5] = 'G';
    EXPECT_FALSE(des.decryptHex(badDigit));
    EXPECT_FALSE(des.decrypt("1234567"));
}
