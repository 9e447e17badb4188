/*
 * Converts header text between the ANSI code page and the charsets named in mail headers, and
 * writes and reads encoded words. Each coder is a single instance reached through Class(), and a
 * mutex-guarded registry holds their addresses. FindHeaderCoder asks the coders newest first;
 * EncodeForCharset and DecodeFromCharset turn to a caller's handler when none claims the charset.
 * The charset for outgoing headers comes from the process locale's language, checked against the
 * ANSI code page. EncodeHeaderWords converts first and then encodes runs of words, while
 * DecodeHeaderWords splits tokens, decodes each word's bytes and converts them through the same
 * registry.
 */
#include "IdHeaderCoder.h"

#include <algorithm>
#include <clocale>
#include <mutex>
#include <vector>

#include "IdCoder.h"
#include "IdEMailAddress.h"
#include "IdGlobal.h"
#include "IdGlobalProtocols.h"
#include "IdMessage.h"

// ---- Coders -----------------------------------------------------------------------

std::string TIdHeaderCoder::DecodeCharsetText(const std::string&, const std::string&) const { return {}; }
std::string TIdHeaderCoder::EncodeCharsetText(const std::string&, const std::string&) const { return {}; }
// The base coder claims no charset and yields empty text in both directions.
bool TIdHeaderCoder::HandlesCharset(const std::string&) const { return false; }

const TIdHeaderCoder& TIdHeaderCoder::Class()
{
    // A function-local static, built once even under concurrent first calls. The registry compares
    // these addresses, so every caller must get this same instance.
    static const TIdHeaderCoder instance;
    return instance;
}

namespace {

// Valid UTF-8 for any bytes: every byte that does not start or continue a
// well-formed sequence becomes U+FFFD.
std::string SanitizeUtf8(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<uint8_t>(in[i]);
        size_t len = 0;
        uint32_t min = 0;
        // C0 and C1 are left out as leads because they could only start overlong two-byte forms;
        // min is the least code point each length may carry.
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, min = 0x10000;
        bool ok = len > 0 && i + len <= in.size();
        uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<uint8_t>(in[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms, code points past U+10FFFF and surrogates. E0 80 80 decodes to 0,
        // which is below 0x800, so it fails.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            // Only the first byte is replaced. Its continuation bytes are then seen alone and each
            // becomes U+FFFD too, so E0 80 80 gives three.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Full-width JIS X 0208 codes of the half-width katakana 0xA1 to 0xDF.
const uint16_t kHalfWidthKana[63] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565,
    0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F, 0x2531, 0x2533,
    0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564,
    0x2566, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,
};

// The full-width code of a half-width kana with a following (semi-)voiced
// sound mark, or 0 when no combined character exists.
uint16_t CombinedKana(uint8_t kana, uint8_t mark)
{
    // kana must lie in 0xA1 to 0xDF, as the caller checks, to stay inside the table.
    const uint16_t base = kHalfWidthKana[kana - 0xA1];
    if (mark == 0xDE) {
        if (kana == 0xB3) return 0x2574;                                    // U + voiced: VU
        if ((kana >= 0xB6 && kana <= 0xC4) || (kana >= 0xCA && kana <= 0xCE)) return base + 1;  // K, S, T, H rows
    } else if (mark == 0xDF) {
        if (kana >= 0xCA && kana <= 0xCE) return base + 2;  // H row: P
    }
    return 0;
}

// The 94 printable ASCII values, the range allowed for each byte of a two-byte JIS code.
bool IsJisByte(int b) { return b >= 0x21 && b <= 0x7E; }

const char kEsc = '\x1B';

}  // namespace

std::string TIdHeaderCoderUTF8::DecodeCharsetText(const std::string&, const std::string& AText) const
{
    std::string out;
    // Sanitizing first means the converter never meets a malformed UTF-8 sequence.
    ConvertCharset("UTF-8", AnsiCodePageName() + "//TRANSLIT", SanitizeUtf8(AText), out);
    return out;
}

std::string TIdHeaderCoderUTF8::EncodeCharsetText(const std::string&, const std::string& AText) const
{
    if (AText.empty()) return {};
    std::string out;
    // One call converts the whole text when every byte is defined in the code page.
    if (ConvertCharset(AnsiCodePageName(), "UTF-8", AText, out)) return out;
    // A byte that the code page leaves undefined: convert character by
    // character and put U+FFFD for each one that does not convert.
    out.clear();
    for (size_t i = 0; i < AText.size();) {
        // A lead byte in the last position is taken alone.
        const size_t len = IsLeadByte(static_cast<uint8_t>(AText[i])) && i + 1 < AText.size() ? 2 : 1;
        std::string one;
        out += ConvertCharset(AnsiCodePageName(), "UTF-8", AText.substr(i, len), one) ? one : "\xEF\xBF\xBD";
        i += len;
    }
    return out;
}

bool TIdHeaderCoderUTF8::HandlesCharset(const std::string& ACharSet) const { return SameText(ACharSet, "UTF-8"); }

const TIdHeaderCoderUTF8& TIdHeaderCoderUTF8::Class()
{
    static const TIdHeaderCoderUTF8 instance;
    return instance;
}

std::string TIdHeaderCoder2022JP::EncodeCharsetText(const std::string&, const std::string& AText) const
{
    std::string out;
    // twoByte records whether ESC $ B is in force. putPair opens it only when needed, and an ASCII
    // byte closes it with ESC ( B. The end of the text closes it too, so the output always ends in
    // ASCII mode.
    bool twoByte = false;
    auto putPair = [&](int j1, int j2) {
        if (!twoByte) {
            out += kEsc;
            out += "$B";
            twoByte = true;
        }
        out += static_cast<char>(j1);
        out += static_cast<char>(j2);
    };
    const size_t n = AText.size();
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<uint8_t>(AText[i]);
        if (b < 0x80) {
            if (twoByte) {
                out += kEsc;
                out += "(B";
                twoByte = false;
            }
            out += static_cast<char>(b);
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            // A half-width kana is written as its full-width code; a following mark that combines
            // with it is consumed together with it.
            uint16_t code = kHalfWidthKana[b - 0xA1];
            if (i + 1 < n) {
                if (const uint16_t combined = CombinedKana(b, static_cast<uint8_t>(AText[i + 1]))) {
                    code = combined;
                    ++i;
                }
            }
            putPair(code >> 8, code & 0xFF);
            ++i;
        } else if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < n) {
            const auto t = static_cast<uint8_t>(AText[i + 1]);
            if (t < 0x40 || t == 0x7F || t > 0xFC) {
                ++i;  // no trail byte: the lead byte alone has no mapping
                continue;
            }
            // Maps a double-byte lead and trail to a JIS row and cell. Lead 0x81 with trail 0x40
            // gives j1 0x22 less 1 and j2 0x40 - 0x1F, so 0x21 0x21. Trails of 0x9F and above take
            // the even row, so 0x88 0x9F gives 0x30 0x21.
            int j1 = (b - (b < 0xA0 ? 0x70 : 0xB0)) * 2;
            int j2;
            if (t < 0x9F) {
                j1 -= 1;
                j2 = t - (t > 0x7F ? 0x20 : 0x1F);
            } else {
                j2 = t - 0x7E;
            }
            // Pairs outside the JIS range are dropped without output: lead 0xF0 gives j1 = (0xF0 -
            // 0xB0) * 2 = 0x80.
            if (IsJisByte(j1) && IsJisByte(j2)) putPair(j1, j2);
            i += 2;
        } else {
            ++i;
        }
    }
    if (twoByte) {
        out += kEsc;
        out += "(B";
    }
    return out;
}

std::string TIdHeaderCoder2022JP::DecodeCharsetText(const std::string&, const std::string& AText) const
{
    // mode follows the last escape seen: ASCII, two-byte JIS or single-byte kana.
    enum { mAscii, mTwoByte, mKana } mode = mAscii;
    std::string out;
    const size_t n = AText.size();
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<uint8_t>(AText[i]);
        if (b == 0x1B) {
            // substr clips at the end, so an ESC near the end compares as a shorter string and
            // counts as unknown.
            const std::string seq = AText.substr(i + 1, 2);
            if (seq == "(B" || seq == "(J") mode = mAscii;
            else if (seq == "$B" || seq == "$@") mode = mTwoByte;
            else if (seq == "(I") mode = mKana;
            else {
                // Only the ESC byte goes; the bytes after it are read again as ordinary text.
                ++i;  // an unknown escape is dropped
                continue;
            }
            i += 3;
        } else if (mode == mTwoByte && IsJisByte(b)) {
            if (i + 1 < n && IsJisByte(static_cast<uint8_t>(AText[i + 1]))) {
                const int j1 = b, j2 = static_cast<uint8_t>(AText[i + 1]);
                // Reverses the encoder's arithmetic. 0x21 0x21 gives (0x22 >> 1) + 0x70 = 0x81,
                // and with odd j1 and j2 below 0x60 it gives 0x21 + 0x1F = 0x40.
                out += static_cast<char>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
                out += static_cast<char>(j2 + ((j1 & 1) ? (j2 < 0x60 ? 0x1F : 0x20) : 0x7E));
                i += 2;
            } else {
                ++i;  // half a character
            }
        } else if (mode == mKana && b >= 0x21 && b <= 0x5F) {
            // Kana mode maps 0x21 to 0x5F onto the single-byte kana 0xA1 to 0xDF.
            out += static_cast<char>(b + 0x80);
            ++i;
        } else {
            // Other ASCII bytes pass in any mode, so blanks and line ends survive two-byte mode;
            // bytes of 0x80 and above are dropped.
            if (b < 0x80) out += static_cast<char>(b);
            ++i;
        }
    }
    return out;
}

bool TIdHeaderCoder2022JP::HandlesCharset(const std::string& ACharSet) const
{
    return SameText(ACharSet, "ISO-2022-JP");
}

const TIdHeaderCoder2022JP& TIdHeaderCoder2022JP::Class()
{
    static const TIdHeaderCoder2022JP instance;
    return instance;
}

std::string TIdHeaderCoderPlain::DecodeCharsetText(const std::string&, const std::string& AText) const { return AText; }
std::string TIdHeaderCoderPlain::EncodeCharsetText(const std::string&, const std::string& AText) const { return AText; }

bool TIdHeaderCoderPlain::HandlesCharset(const std::string& ACharSet) const
{
    // This coder sits last in the registry, so FindHeaderCoder tries it first; ISO-2022-JP must be
    // refused here for its own coder to be reached. The other listed families pass through
    // unchanged in both directions.
    if (StartsText("ISO", ACharSet)) return !SameText(ACharSet, "ISO-2022-JP");
    return StartsText("WINDOWS", ACharSet) || StartsText("KOI8", ACharSet) || StartsText("GB2312", ACharSet) ||
           SameText(ACharSet, "US-ASCII");
}

const TIdHeaderCoderPlain& TIdHeaderCoderPlain::Class()
{
    static const TIdHeaderCoderPlain instance;
    return instance;
}

// ---- Registry -----------------------------------------------------------------------

namespace {

struct Registry {
    std::mutex lock;
    // Searched from the back: the plain coder, then ISO-2022-JP, then UTF-8. Any coder registered
    // later is asked before all three.
    std::vector<TIdHeaderCoderClass> coders{&TIdHeaderCoderUTF8::Class(), &TIdHeaderCoder2022JP::Class(),
                                            &TIdHeaderCoderPlain::Class()};
};

Registry& TheRegistry()
{
    // Built on first use; the built-in coders' instances are created along with it.
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterHeaderCoder(TIdHeaderCoderClass ACoder)
{
    // A null coder is ignored, and a coder already present keeps its place instead of moving to
    // the back.
    if (!ACoder) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (std::find(r.coders.begin(), r.coders.end(), ACoder) == r.coders.end()) r.coders.push_back(ACoder);
}

void UnregisterHeaderCoder(TIdHeaderCoderClass ACoder)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Removes every entry equal to ACoder, built-in coders included; an absent coder changes
    // nothing.
    r.coders.erase(std::remove(r.coders.begin(), r.coders.end(), ACoder), r.coders.end());
}

TIdHeaderCoderClass FindHeaderCoder(const std::string& ACharSet)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // The newest matching coder wins; the result is nullptr when none claims the charset.
    for (auto it = r.coders.rbegin(); it != r.coders.rend(); ++it)
        if ((*it)->HandlesCharset(ACharSet)) return *it;
    return nullptr;
}

std::string EncodeForCharset(const std::string& ACharSet, const std::string& AText,
                             const TIdHeaderCodingNeededEvent& AFallback)
{
    // A coder that claims the charset decides alone, and the fallback is not consulted.
    if (TIdHeaderCoderClass coder = FindHeaderCoder(ACharSet)) return coder->EncodeCharsetText(ACharSet, AText);
    // Without a coder the text passes unchanged unless the fallback writes a replacement into
    // result.
    std::string result = AText;
    if (AFallback) AFallback(ACharSet, AText, result);
    return result;
}

std::string DecodeFromCharset(const std::string& ACharSet, const std::string& AText,
                              const TIdHeaderCodingNeededEvent& AFallback)
{
    if (TIdHeaderCoderClass coder = FindHeaderCoder(ACharSet)) return coder->DecodeCharsetText(ACharSet, AText);
    // Here result starts empty, so a word in an unclaimed charset decodes to nothing unless the
    // fallback fills it.
    std::string result;
    if (AFallback) AFallback(ACharSet, AText, result);
    return result;
}

// ---- Charset of the headers ---------------------------------------------------------

namespace {

// The primary language sits in the low 10 bits and the sublanguage above them, so English (9) with
// sublanguage 1 is 0x0409.
constexpr uint16_t MakeLangId(uint16_t primary, uint16_t sub) { return static_cast<uint16_t>(primary | (sub << 10)); }
constexpr uint16_t kEnglishUS = MakeLangId(9, 1);

// Whether text in the ANSI code page is already in the charset, so that the
// charset can label it as it stands.
bool CodePageHoldsCharset(int codePage, const std::string& charset)
{
    if (SameText(charset, "ISO-8859-1")) return codePage == 1252 || codePage == 28591;
    if (SameText(charset, "GB2312")) return codePage == 936;
    if (SameText(charset, "Big5")) return codePage == 950;
    if (SameText(charset, "ISO-2022-JP")) return codePage == 932;  // converted from Shift_JIS
    if (SameText(charset, "csEUCKR")) return codePage == 949;
    if (SameText(charset, "KOI8-R")) return codePage == 20866;
    if (SameText(charset, "windows-1251")) return codePage == 1251;
    return false;
}

std::string TableCharset(uint16_t langId)
{
    const int primary = langId & 0x3FF;
    const int sub = langId >> 10;
    switch (primary) {
    // Chinese sublanguage 2 maps to GB2312, and every other Chinese sublanguage maps to Big5.
    case 4: return sub == 2 ? "GB2312" : "Big5";
    case 17: return "ISO-2022-JP";
    case 18: return "csEUCKR";
    case 25: return "KOI8-R";
    case 34: return "windows-1251";
    // Every language not listed, English included, falls back to ISO-8859-1.
    default: return "ISO-8859-1";
    }
}

// The charset for the language, and whether the ANSI code page's name had
// to stand in for the table's charset.
std::string CharsetFor(uint16_t langId, bool& substituted)
{
    const std::string charset = TableCharset(langId);
    // The table's charset is used only when the code page already holds it. Japanese with code
    // page 1252 gets the code page's own name instead and counts as substituted.
    substituted = !CodePageHoldsCharset(AnsiCodePage(), charset);
    return substituted ? AnsiCodePageName() : charset;
}

std::string ProcessLocaleName()
{
    // A null locale argument only queries the current setting. A program that has not called
    // setlocale is still in the "C" locale and so ends up with English (United States).
    const char* name = setlocale(LC_MESSAGES, nullptr);
    return name ? name : "";
}

}  // namespace

uint16_t LanguageIdFromLocaleName(const std::string& ALocaleName)
{
    // "ll_CC.codeset@modifier"
    const size_t langEnd = ALocaleName.find_first_of("_.@");
    // The language is the text before the first '_', '.' or '@', in lower case; "C" and "POSIX"
    // then match no entry.
    const std::string lang = LowerCase(ALocaleName.substr(0, langEnd));
    std::string territory;
    // The territory runs from after '_' to the next '.' or '@', or to the end, where substr clips
    // the oversized length. "zh_TW.UTF-8" gives "TW".
    if (langEnd != std::string::npos && ALocaleName[langEnd] == '_')
        territory = UpperCase(ALocaleName.substr(langEnd + 1, ALocaleName.find_first_of(".@", langEnd) - langEnd - 1));

    struct Language {
        const char* code;
        uint16_t primary;
    };
    static const Language kLanguages[] = {
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
        {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
        {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14},
        {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B},
        {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25},
        {"lv", 0x26}, {"lt", 0x27},
    };
    for (const auto& l : kLanguages) {
        if (lang != l.code) continue;
        // Every language but Chinese takes sublanguage 1. "zh_TW" gives 0x0404, and "zh" with no
        // territory gets sublanguage 2.
        uint16_t sub = 1;
        if (l.primary == 0x04) {
            // Chinese: Taiwan 1, People's Republic 2, Hong Kong 3, Singapore 4, Macau 5.
            sub = territory == "TW" ? 1 : territory == "HK" ? 3 : territory == "SG" ? 4 : territory == "MO" ? 5 : 2;
        }
        return MakeLangId(l.primary, sub);
    }
    return kEnglishUS;
}

std::string CharsetForLanguage(uint16_t ALanguageId)
{
    bool substituted = false;
    return CharsetFor(ALanguageId, substituted);
}

std::string CharsetForSystemLanguage() { return CharsetForLanguage(LanguageIdFromLocaleName(ProcessLocaleName())); }

void ChooseHeaderCharset(uint16_t ALanguageId, char& VHeaderEncoding, std::string& VCharSet)
{
    bool substituted = false;
    VCharSet = CharsetFor(ALanguageId, substituted);
    // Q is used for ISO-8859-1 and for a substituted charset; B is used for the table's other
    // charsets when the code page holds them.
    VHeaderEncoding = substituted || SameText(VCharSet, "ISO-8859-1") ? 'Q' : 'B';
}

void ChooseHeaderCharset(char& VHeaderEncoding, std::string& VCharSet)
{
    ChooseHeaderCharset(LanguageIdFromLocaleName(ProcessLocaleName()), VHeaderEncoding, VCharSet);
}

void ChooseHeaderCharset(TIdMessage& AMsg, char& VHeaderEncoding, std::string& VCharSet)
{
    ChooseHeaderCharset(VHeaderEncoding, VCharSet);
    // The message is told the final choice after both outputs are set.
    AMsg.NotifyCharsetChoice(VHeaderEncoding, VCharSet);
}

// ---- Encoded words ------------------------------------------------------------------

namespace {

bool IsHeaderWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Words of a text to encode are separated by blanks only: a CR or LF inside
// the text is part of a word and gets encoded, so that text put into a
// header can never end the header line and start a header of its own.
bool IsWordSeparator(char c) { return c == ' ' || c == '\t'; }

// The longest encoded word written, start and end markers included.
constexpr size_t kMaxEncodedWord = 75;

// The length of the character that starts at `i`: a whole UTF-8 sequence for
// UTF-8 text, a lead and trail byte in a double-byte code page, else 1. An
// encoded word never splits a character.
size_t CharLength(const std::string& s, size_t i, bool utf8)
{
    const auto c = static_cast<uint8_t>(s[i]);
    size_t len = 1;
    if (utf8) {
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3;
        else if (c >= 0xF0 && c <= 0xF4) len = 4;
        size_t k = 1;
        while (k < len && i + k < s.size() && (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80) ++k;
        return k;
    }
    // A lead byte in the last position counts as one byte.
    if (IsLeadByte(c) && i + 1 < s.size()) len = 2;
    return len;
}

std::string HexByte(uint8_t b)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Upper-case hex after '=', so 0xE9 gives "=E9".
    return {'=', kHex[b >> 4], kHex[b & 15]};
}

// Appends one run of text as encoded words.
void EmitRun(const std::string& run, char letter, const std::string& charset, const bool (&qSet)[256],
             std::string& out)
{
    const std::string start = "=?" + charset + "?" + letter + "?";
    const std::string end = "?=";
    // The markers' length is charged to every word. "=?UTF-8?Q?" plus "?=" is 12, which leaves 63
    // characters for data.
    const size_t w0 = start.size() + end.size();
    const bool utf8 = SameText(charset, "UTF-8");
    out += start;
    // Clearing bit 5 accepts 'q' and 'b', while the start marker keeps the letter as given.
    const char upper = static_cast<char>(letter & ~0x20);
    if (upper == 'Q') {
        size_t w = w0;
        bool wordHasText = false;
        for (size_t i = 0; i < run.size();) {
            const size_t len = CharLength(run, i, utf8);
            std::string piece;
            for (size_t k = i; k < i + len; ++k) {
                const auto b = static_cast<uint8_t>(run[k]);
                // A blank becomes '_', which is why '_' itself is in qSet and is written as =5F.
                if (b == ' ') piece += '_';
                else if (qSet[b]) piece += HexByte(b);
                else piece += static_cast<char>(b);
            }
            // A character that would push the word past the limit starts a new word on a
            // continuation line. This happens only after the word holds one character, so an
            // oversized character is still written.
            if (wordHasText && w + piece.size() > kMaxEncodedWord) {
                out += end + "\r\n " + start;
                w = w0;
            }
            out += piece;
            w += piece.size();
            wordHasText = true;
            i += len;
        }
    } else if (upper == 'B') {
        // As many whole characters as fit: four characters for each started
        // group of three bytes.
        TIdEncoderMIME base64;
        std::string chunk;
        for (size_t i = 0; i < run.size();) {
            const size_t len = CharLength(run, i, utf8);
            const size_t grown = chunk.size() + len;
            // Base64 of g bytes takes 4 * ceil(g / 3) characters. With UTF-8 in the markers, 45
            // bytes give 60 + 12 = 72 and fit, while 46 give 64 + 12 = 76 and start a new word.
            if (!chunk.empty() && w0 + 4 * ((grown + 2) / 3) > kMaxEncodedWord) {
                out += base64.EncodeText(chunk) + end + "\r\n " + start;
                chunk.clear();
            }
            chunk.append(run, i, len);
            i += len;
        }
        out += base64.EncodeText(chunk);
    }
    out += end;
}

}  // namespace

std::string EncodeHeaderWords(const std::string& AText, const std::string& ASpecials, char AHeaderEncoding,
                              const std::string& ACharSet, const TIdHeaderCodingNeededEvent& AFallback)
{
    const std::string S = EncodeForCharset(ACharSet, AText, AFallback);
    // '8' sends the converted text without encoding. Any other letter goes to EmitRun, which
    // writes data only for Q and B.
    if (AHeaderEncoding == '8') return S;

    // needs marks the bytes that force a word to be encoded: control bytes, 127 and above, and the
    // caller's specials.
    bool needs[256] = {};
    for (int c = 0; c < 32; ++c) needs[c] = true;
    for (int c = 127; c < 256; ++c) needs[c] = true;
    for (char c : ASpecials) needs[static_cast<uint8_t>(c)] = true;
    bool qSet[256];
    std::copy(std::begin(needs), std::end(needs), qSet);
    // qSet adds the bytes that have a meaning inside a Q word. It is copied before '=' may join
    // needs, so '=' is hex-encoded either way.
    for (char c : std::string("?=_ ")) qSet[static_cast<uint8_t>(c)] = true;
    // Text that would be taken for encoded words is encoded itself.
    if (DecodeHeaderWords(AText) != AText) needs[static_cast<uint8_t>('=')] = true;

    std::string out;
    bool runOpen = false;
    size_t runStart = 0;
    const size_t n = S.size();
    size_t i = 0;
    while (i < n) {
        // segment starts the blanks before a word, and word starts the word itself.
        const size_t segment = i;
        while (i < n && IsWordSeparator(S[i])) ++i;
        const size_t word = i;
        bool wordNeedsEncoding = false;
        while (i < n && !IsWordSeparator(S[i])) wordNeedsEncoding |= needs[static_cast<uint8_t>(S[i++])];
        if (wordNeedsEncoding) {
            if (!runOpen) {
                // Blanks before a run's first word stay plain. Blanks between words of one run
                // join the run and are encoded, because decoding deletes whitespace between
                // adjacent encoded words.
                out.append(S, segment, word - segment);
                runOpen = true;
                runStart = word;
            }
        } else {
            if (runOpen) {
                // The run ends before the blanks that precede this plain word, and those blanks
                // are written plain along with it.
                EmitRun(S.substr(runStart, segment - runStart), AHeaderEncoding, ACharSet, qSet, out);
                runOpen = false;
            }
            out.append(S, segment, i - segment);
        }
    }
    if (runOpen) EmitRun(S.substr(runStart), AHeaderEncoding, ACharSet, qSet, out);
    return out;
}

std::string EncodeAddressEntry(TIdEMailAddressItem& AEmailAddr, char AHeaderEncoding, const std::string& ACharSet,
                               bool AUseAddressForNameIfNameMissing, const TIdHeaderCodingNeededEvent& AFallback)
{
    // AEmailAddr itself is changed: an empty name is filled in from the address when asked.
    if (AUseAddressForNameIfNameMissing && AEmailAddr.Name.empty()) AEmailAddr.Name = AEmailAddr.Address;
    const std::string& name = AEmailAddr.Name;
    // With no name, the bare address is written without angle brackets.
    if (name.empty()) return AEmailAddr.Address;
    std::string display;
    const bool printable =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) >= 32 && static_cast<uint8_t>(c) <= 126; });
    // A name of printable ASCII becomes a quoted string with '\' and '"' escaped, so Ann "A" Lee
    // gives "Ann \"A\" Lee". Any other name goes to encoded words, with the address specials
    // marked as needing encoding.
    if (printable) {
        display = "\"";
        for (char c : name) {
            if (c == '\\' || c == '"') display += '\\';
            display += c;
        }
        display += '"';
    } else {
        display = EncodeHeaderWords(name, "()[]<>:;.,@\\\"", AHeaderEncoding, ACharSet, AFallback);
    }
    return FormatInvariant("%s <%s>", {display, AEmailAddr.Address});
}

std::string EncodeAddressList(TIdEMailAddressList& AEmailAddr, char AHeaderEncoding, const std::string& ACharSet,
                              bool AUseAddressForNameIfNameMissing, const TIdHeaderCodingNeededEvent& AFallback)
{
    std::string out;
    for (int i = 0; i < AEmailAddr.Count(); ++i) {
        // Entries are joined by ", " on one line, and no folding happens here.
        if (i) out += ", ";
        out += EncodeAddressEntry(AEmailAddr[i], AHeaderEncoding, ACharSet, AUseAddressForNameIfNameMissing,
                                  AFallback);
    }
    return out;
}

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;  // the fill character and anything else
}

}  // namespace

std::string DecodeHeaderWords(const std::string& AText, const TIdHeaderCodingNeededEvent& AFallback)
{
    const std::string& T = AText;
    const size_t n = T.size();
    std::string out;
    size_t pos = 0;
    // The length of `out` after the previous token when that token was an
    // encoded word; npos otherwise.
    size_t afterEncoded = std::string::npos;
    while (pos < n) {
        const size_t blank = pos;
        while (pos < n && IsHeaderWhitespace(T[pos])) ++pos;
        if (pos == n) {
            out.append(T, blank, n - blank);
            break;
        }
        const size_t token = pos;
        size_t tokenEnd = token;
        while (tokenEnd < n && !IsHeaderWhitespace(T[tokenEnd])) ++tokenEnd;

        // "=?" charset "?" encoding "?" data "?=" within the token.
        size_t q1 = std::string::npos, q2 = std::string::npos, close = std::string::npos;
        // The token must begin with "=?", and both question marks and the closing "?=" must lie
        // inside it; otherwise it is copied plain.
        if (tokenEnd - token >= 2 && T.compare(token, 2, "=?") == 0) {
            q1 = T.find('?', token + 2);
            if (q1 < tokenEnd) q2 = T.find('?', q1 + 1);
            if (q2 < tokenEnd) close = T.find("?=", q2 + 1);
        }
        if (close == std::string::npos || close + 2 > tokenEnd) {
            out.append(T, blank, tokenEnd - blank);
            afterEncoded = std::string::npos;
            pos = tokenEnd;
            continue;
        }
        // For "=?UTF-8?Q?a_b?=" this gives charset UTF-8, encoding Q and data "a_b", which decodes
        // to "a b".
        const std::string charset = T.substr(token + 2, q1 - token - 2);
        const std::string encoding = T.substr(q1 + 1, q2 - q1 - 1);
        const std::string data = T.substr(q2 + 1, close - q2 - 1);
        std::string bytes;
        bool known = true;
        if (SameText(encoding, "Q")) {
            for (size_t i = 0; i < data.size(); ++i) {
                if (data[i] == '_') {
                    bytes += ' ';
                } else if (data[i] == '=' && i + 2 < data.size()) {
                    const int hi = HexValue(data[i + 1]), lo = HexValue(data[i + 2]);
                    // A '=' followed by two characters consumes them, and a non-hex pair gives a
                    // blank. A '=' with fewer than two characters after it is copied as it stands.
                    bytes += hi >= 0 && lo >= 0 ? static_cast<char>(hi * 16 + lo) : ' ';
                    i += 2;
                } else {
                    bytes += data[i];
                }
            }
        } else if (SameText(encoding, "B")) {
            // Only full groups of four are read, and each gives three bytes. '=' fill counts as 0,
            // so padding leaves zero bytes, which the final removal of '\0' drops.
            for (size_t i = 0; i + 4 <= data.size(); i += 4) {
                const uint32_t v = (Base64Value(data[i]) << 18) | (Base64Value(data[i + 1]) << 12) |
                                   (Base64Value(data[i + 2]) << 6) | Base64Value(data[i + 3]);
                bytes += static_cast<char>(v >> 16);
                bytes += static_cast<char>((v >> 8) & 0xFF);
                bytes += static_cast<char>(v & 0xFF);
            }
        } else if (SameText(encoding, "8")) {
            bytes = data;
        } else {
            known = false;
        }
        // An unknown encoding letter makes the word vanish.
        const std::string decoded = known ? DecodeFromCharset(charset, bytes, AFallback) : std::string();

        out.append(T, blank, token - blank);
        // Whitespace between two adjacent encoded words disappears.
        if (afterEncoded != std::string::npos) out.resize(afterEncoded);
        out += decoded;
        // Recorded so that the blanks before a following encoded word can be cut back.
        afterEncoded = out.size();
        pos = close + 2;  // what follows in the token is scanned as the next token
    }
    // Also removes any NUL decoded from Q or B data.
    out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
    return out;
}
