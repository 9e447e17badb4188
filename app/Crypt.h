#pragma once
// The contact decipher routine. The program's contact e-mail address and home
// page are held only as texts of hexadecimal digit pairs, each with its own
// 16-bit start key, and are deciphered each time they are needed.
#include <cstdint>
#include <string>

#include "IdException.h"

// A stored text that is not made of hexadecimal digit pairs.
ID_DECLARE_EXCEPTION(EConvertError, EIdException, "Not a valid number.");

namespace ContactSettings {
// Multiplier and addend of the running key, shared by both texts.
inline constexpr uint16_t Multiplier = 0x6B35;
inline constexpr uint16_t Addend = 0x2F91;
// "levkar.lite@example.com"
inline constexpr char EmailText[] = "9ABB138E21743E66AEAA5857226AB49E2C88BCFE8BF727";
inline constexpr uint16_t EmailKey = 0xF6A3;
// "www.example.com/levkarlite" (the scheme is put in front when it is used)
inline constexpr char HomePageText[] = "B6CEFAE89BF2785435AEA29346A12EFAFEF8BB8F4CA9FD2DDB79";
inline constexpr uint16_t HomePageKey = 0xC15E;
}  // namespace ContactSettings

// Deciphers a text of hexadecimal digit pairs (either letter case; a last
// unpaired digit is ignored) with the start key's low 16 bits: each output
// byte is the input byte XOR the key's high byte, after which the key becomes
// (key + input byte) * multiplier + addend, modulo 65536. Raises
// EConvertError for a pair that is not hexadecimal. Serves texts of up to
// 255 bytes.
std::string DecipherContact(const std::string& hexText, int startKey,
                            uint16_t multiplier = ContactSettings::Multiplier,
                            uint16_t addend = ContactSettings::Addend);

// The inverse: the text's bytes enciphered into upper-case hexadecimal digit
// pairs (used to make the stored values).
std::string EncipherContact(const std::string& plainText, int startKey,
                            uint16_t multiplier = ContactSettings::Multiplier,
                            uint16_t addend = ContactSettings::Addend);

// The contact e-mail address and the home page (without a scheme), deciphered.
std::string ContactEmail();
std::string ContactHomePage();
