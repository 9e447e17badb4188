/*
 * Deciphers and enciphers short texts with a 16-bit running key. Each byte is XORed with the key's
 * high byte, and the key then advances from the cipher byte. ContactEmail and ContactHomePage
 * decipher the stored ContactSettings texts with the default multiplier and addend.
 */
#include "Crypt.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The arithmetic is done in 32 bits and the cast keeps the low 16 bits. For example, key 1, byte
// 2, multiplier 3 and addend 4 give (1+2)*3+4 = 13.
uint16_t NextKey(uint16_t key, uint8_t cipherByte, uint16_t multiplier, uint16_t addend)
{
    return static_cast<uint16_t>((static_cast<uint32_t>(key) + cipherByte) * multiplier + addend);
}

}  // namespace

std::string DecipherContact(const std::string& hexText, int startKey, uint16_t multiplier, uint16_t addend)
{
    // Integer halving drops a trailing unpaired digit; a text of 5 digits yields 2 bytes.
    const size_t n = hexText.size() / 2;
    std::string out;
    out.reserve(n);
    uint16_t key = static_cast<uint16_t>(startKey);
    for (size_t k = 0; k < n; ++k) {
        const int hi = HexDigit(hexText[2 * k]);
        const int lo = HexDigit(hexText[2 * k + 1]);
        if (hi < 0 || lo < 0)
            throw EConvertError("'" + hexText.substr(2 * k, 2) + "' is not a valid hexadecimal number");
        const auto c = static_cast<uint8_t>(hi * 16 + lo);
        out.push_back(static_cast<char>(c ^ (key >> 8)));
        // The key advances from the cipher byte c and not from the deciphered byte, which matches
        // EncipherContact, which also advances from its output byte.
        key = NextKey(key, c, multiplier, addend);
    }
    return out;
}

std::string EncipherContact(const std::string& plainText, int startKey, uint16_t multiplier, uint16_t addend)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(plainText.size() * 2);
    uint16_t key = static_cast<uint16_t>(startKey);
    for (const char p : plainText) {
        // The cipher byte is computed first because the next key depends on it; the plain byte is
        // not used again after this line.
        const auto c = static_cast<uint8_t>(static_cast<uint8_t>(p) ^ (key >> 8));
        // c >> 4 and c & 15 are each in the range 0 to 15, so they always index within the 16
        // digits.
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
        key = NextKey(key, c, multiplier, addend);
    }
    return out;
}

std::string ContactEmail() { return DecipherContact(ContactSettings::EmailText, ContactSettings::EmailKey); }

std::string ContactHomePage() { return DecipherContact(ContactSettings::HomePageText, ContactSettings::HomePageKey); }
