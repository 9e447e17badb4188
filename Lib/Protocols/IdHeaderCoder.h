#pragma once
// Header encoding: RFC 2047 encoded words ("=?" charset "?" letter "?" text
// "?=") for header text that is not plain printable ASCII, the charset
// coders that convert text into a charset and back, the process-wide
// registry that finds a coder by charset name, and the choice of charset and
// encoding letter for a message's headers.
//
// Encoding letters: 'Q' (the Q encoding), 'B' (base64), '8' (no encoding);
// compared without regard to case. Charset names are compared without regard
// to case.
#include <cstdint>
#include <functional>
#include <string>

class TIdEMailAddressItem;
class TIdEMailAddressList;
class TIdMessage;

// Called when no registered coder handles a charset: receives the charset,
// the input text and the result so far, and may change the result.
using TIdHeaderCodingNeededEvent =
    std::function<void(const std::string& ACharSet, const std::string& AData, std::string& VResult)>;

// A charset coder. Coders have no state: each class has one constant
// instance (its Class()), and the registry holds those.
class TIdHeaderCoder {
public:
    virtual ~TIdHeaderCoder() = default;
    // The text in the charset turned back into the program's text; "" here.
    virtual std::string DecodeCharsetText(const std::string& ACharSet, const std::string& AText) const;
    // The program's text converted into the charset; "" here.
    virtual std::string EncodeCharsetText(const std::string& ACharSet, const std::string& AText) const;
    // Whether the coder converts the charset; false here.
    virtual bool HandlesCharset(const std::string& ACharSet) const;

    static const TIdHeaderCoder& Class();

protected:
    TIdHeaderCoder() = default;
};

using TIdHeaderCoderClass = const TIdHeaderCoder*;

// "UTF-8": the ANSI text widened to Unicode and written as UTF-8, and back
// (characters the code page lacks become "?", invalid UTF-8 is replaced).
class TIdHeaderCoderUTF8 : public TIdHeaderCoder {
public:
    std::string DecodeCharsetText(const std::string& ACharSet, const std::string& AText) const override;
    std::string EncodeCharsetText(const std::string& ACharSet, const std::string& AText) const override;
    bool HandlesCharset(const std::string& ACharSet) const override;
    static const TIdHeaderCoderUTF8& Class();
};

// "ISO-2022-JP": Shift_JIS (code page 932) text to ISO-2022-JP and back.
// Half-width katakana become their full-width JIS X 0208 forms; bytes
// without a mapping are skipped.
class TIdHeaderCoder2022JP : public TIdHeaderCoder {
public:
    std::string DecodeCharsetText(const std::string& ACharSet, const std::string& AText) const override;
    std::string EncodeCharsetText(const std::string& ACharSet, const std::string& AText) const override;
    bool HandlesCharset(const std::string& ACharSet) const override;
    static const TIdHeaderCoder2022JP& Class();
};

// Charsets whose text passes unchanged: names beginning with "ISO" (but not
// "ISO-2022-JP"), "WINDOWS", "KOI8" or "GB2312", and "US-ASCII".
class TIdHeaderCoderPlain : public TIdHeaderCoder {
public:
    std::string DecodeCharsetText(const std::string& ACharSet, const std::string& AText) const override;
    std::string EncodeCharsetText(const std::string& ACharSet, const std::string& AText) const override;
    bool HandlesCharset(const std::string& ACharSet) const override;
    static const TIdHeaderCoderPlain& Class();
};

// ---- The registry ------------------------------------------------------------
// Holds TIdHeaderCoderUTF8, TIdHeaderCoder2022JP and TIdHeaderCoderPlain from
// the start, in this order.

// Adds the coder class unless it is listed already.
void RegisterHeaderCoder(TIdHeaderCoderClass ACoder);
void UnregisterHeaderCoder(TIdHeaderCoderClass ACoder);
// The most recently registered coder that handles the charset, or nullptr.
TIdHeaderCoderClass FindHeaderCoder(const std::string& ACharSet);

// The text converted into the charset; unchanged (then given to the
// fallback) when no coder handles it.
std::string EncodeForCharset(const std::string& ACharSet, const std::string& AText,
                             const TIdHeaderCodingNeededEvent& AFallback = {});
// The text converted from the charset; "" (then given to the fallback) when
// no coder handles it.
std::string DecodeFromCharset(const std::string& ACharSet, const std::string& AText,
                              const TIdHeaderCodingNeededEvent& AFallback = {});

// ---- Charset of the headers -----------------------------------------------------

// The Windows language identifier (primary language in the low 10 bits,
// sublanguage above) of a POSIX locale name such as "hu_HU.UTF-8"; English
// (primary 9, sublanguage 1) for "C", "POSIX" and names it does not know.
uint16_t LanguageIdFromLocaleName(const std::string& ALocaleName);
// The header charset for a language identifier, for text in the ANSI code
// page: "GB2312" (Chinese, simplified), "Big5" (Chinese, other), "ISO-2022-JP"
// (Japanese), "csEUCKR" (Korean), "KOI8-R" (Russian), "windows-1251"
// (Ukrainian), "ISO-8859-1" (any other) -- each only when the ANSI code page
// holds text in that charset; otherwise the code page's own name, since the
// text is labelled with the charset its bytes are really in.
std::string CharsetForLanguage(uint16_t ALanguageId);
// CharsetForLanguage of the process locale (its LC_MESSAGES category).
std::string CharsetForSystemLanguage();
// The encoding letter and charset for a message's headers before the
// message's OnInitializeISO event: "B" and CharsetForSystemLanguage, with
// "Q" for "ISO-8859-1" and for the ANSI code page's own name.
void ChooseHeaderCharset(char& VHeaderEncoding, std::string& VCharSet);
// The same for a given language identifier.
void ChooseHeaderCharset(uint16_t ALanguageId, char& VHeaderEncoding, std::string& VCharSet);
// The encoding letter and charset for the message's headers: the choice
// above, then the message's OnInitializeISO event, which may change both.
void ChooseHeaderCharset(TIdMessage& AMsg, char& VHeaderEncoding, std::string& VCharSet);

// ---- Encoded words -------------------------------------------------------------

// The header text with every run of words that need encoding (a control or
// 8-bit character, or one of `ASpecials`) written as encoded words of at
// most 75 characters, separated by CR LF and a space. Letter '8' gives the
// text converted by the charset's coder and nothing else.
std::string EncodeHeaderWords(const std::string& AText, const std::string& ASpecials, char AHeaderEncoding,
                              const std::string& ACharSet, const TIdHeaderCodingNeededEvent& AFallback = {});
// One address in header form: the address alone without a name, else the
// name (quoted, or as encoded words when it is not printable ASCII) and the
// address in angle brackets. With `AUseAddressForNameIfNameMissing` an item
// without a name first gets its address as the name.
std::string EncodeAddressEntry(TIdEMailAddressItem& AEmailAddr, char AHeaderEncoding, const std::string& ACharSet,
                               bool AUseAddressForNameIfNameMissing, const TIdHeaderCodingNeededEvent& AFallback = {});
// Every address of the list, encoded as above and joined by ", ".
std::string EncodeAddressList(TIdEMailAddressList& AEmailAddr, char AHeaderEncoding, const std::string& ACharSet,
                              bool AUseAddressForNameIfNameMissing, const TIdHeaderCodingNeededEvent& AFallback = {});
// The header text with its encoded words decoded; whitespace between two
// adjacent encoded words disappears.
std::string DecodeHeaderWords(const std::string& AText, const TIdHeaderCodingNeededEvent& AFallback = {});
