#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

/// The block cipher of match messages: DES in electronic-codebook mode under one 8-byte
/// key. The key schedule is computed once, in the constructor; an instance is immutable
/// afterwards, so any number of threads may use it at the same time.
class DES {
public:
    /// Takes the first 8 bytes of `key`; a shorter key is filled up with zero bytes.
    explicit DES(const std::string& key);

    uint64_t encryptBlock(uint64_t block) const;
    uint64_t decryptBlock(uint64_t block) const;

    /// Enciphers the text up to its first zero byte, the last block filled up with zeros;
    /// the result is that length rounded up to a multiple of 8 ("" stays "").
    std::string encrypt(const std::string& text) const;
    /// `encrypt` written as upper-case hex, two digits per byte.
    std::string encryptToHex(const std::string& text) const;
    /// Deciphers whole blocks; nullopt when the length is not a multiple of 8.
    std::optional<std::string> decrypt(const std::string& cipher) const;
    /// Inverse of `encryptToHex`: hex (either case) to the original text, the zero fill of
    /// the last block removed. nullopt when the hex is malformed or not whole blocks.
    std::optional<std::string> decryptHex(const std::string& hex) const;

private:
    uint64_t crypt(uint64_t block, bool decrypting) const;

    // Per round, the eight 6-bit pieces of the round key, one per S-box.
    std::array<std::array<uint8_t, 8>, 16> m_subkeys{};
};
