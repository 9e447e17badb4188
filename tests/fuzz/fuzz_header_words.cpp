// EncodeHeaderWords, the address encoders and DecodeHeaderWords on any
// bytes. The first byte picks the letter and charset. With a charset whose
// coder passes the text through, decoding what was encoded gives the text
// back (less NUL characters, which decoding removes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "IdEMailAddress.h"
#include "IdHeaderCoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const char kLetters[] = {'Q', 'B', '8', 'x'};
    static const char* const kCharsets[] = {"windows-1250", "ISO-8859-1", "UTF-8", "ISO-2022-JP", "Big5", ""};
    const char letter = kLetters[data[0] & 3];
    const std::string charset = kCharsets[(data[0] >> 2) % 6];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string encoded = EncodeHeaderWords(text, "()<>,.\"", letter, charset);
    const std::string decoded = DecodeHeaderWords(encoded);
    if ((letter == 'Q' || letter == 'B') && (charset == "windows-1250" || charset == "ISO-8859-1")) {
        std::string expected = text;
        expected.erase(std::remove(expected.begin(), expected.end(), '\0'), expected.end());
        if (decoded != expected) __builtin_trap();
    }
    DecodeHeaderWords(text);

    TIdEMailAddressList list;
    list.SetAddressesText(text);
    EncodeAddressList(list, letter, charset, (data[0] & 0x80) != 0);
    return 0;
}
