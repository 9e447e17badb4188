// The encoders against Python's base64 and quopri (codec_reference.py, run
// once over a folder of random inputs).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "IdCoder.h"
#include "IdMessageEncoder.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

const char* const kPython = "/usr/bin/python3";

// Random bytes with many of the characters the encoders treat specially:
// CR, LF, dots, blanks (often before a line end), "=", control and 8-bit bytes.
std::string MixedData(std::mt19937& rng, size_t length)
{
    static const std::string special = std::string("\r\n.. \t=\x7F\x00", 10) + "\r\n \n .\r";
    std::uniform_int_distribution<int> kind(0, 9), byte(0, 255), printable(33, 126);
    std::uniform_int_distribution<size_t> pick(0, special.size() - 1);
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        const int k = kind(rng);
        if (k < 3)
            s += special[pick(rng)];
        else if (k < 5)
            s += static_cast<char>(byte(rng));
        else
            s += static_cast<char>(printable(rng));
    }
    return s;
}

// Lines short enough that no soft break is needed and that do not start with
// a dot, each ended by CR LF: the form in which the standard leaves the
// encoder no choice, so quopri must give exactly the same text.
std::string ShortLines(std::mt19937& rng, int lines)
{
    std::uniform_int_distribution<int> len(0, 23), kind(0, 9), byte(0, 255), printable(33, 126);
    std::string s;
    for (int l = 0; l < lines; ++l) {
        const int n = len(rng);
        for (int i = 0; i < n; ++i) {
            int c;
            do {
                const int k = kind(rng);
                c = k < 2 ? ' ' : k < 3 ? '\t' : k < 5 ? byte(rng) : printable(rng);
            } while (c == '\r' || c == '\n' || (i == 0 && c == '.'));
            s += static_cast<char>(c);
        }
        s += "\r\n";
    }
    return s;
}

// The input as the quoted-printable text stands for it: every line, however
// it ended (CR LF, CR, LF, or the end of the data), followed by CR LF.
std::string WithHardLineEnds(const std::string& data)
{
    std::string out;
    size_t i = 0;
    while (i < data.size()) {
        const char c = data[i++];
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i < data.size() && data[i] == '\n') ++i;
            out += "\r\n";
        } else {
            out += c;
            if (i == data.size()) out += "\r\n";
        }
    }
    return out;
}

// What a quoted-printable text must look like whatever line rule made it.
void ExpectWellFormedQuotedPrintable(const std::string& qp, const std::string& name)
{
    size_t start = 0;
    while (start < qp.size()) {
        const size_t end = qp.find("\r\n", start);
        ASSERT_NE(std::string::npos, end) << name << ": the text does not end in CR LF";
        const std::string line = qp.substr(start, end - start);
        EXPECT_LE(line.size(), 76u) << name;
        if (!line.empty()) {
            EXPECT_NE('.', line[0]) << name;
            EXPECT_NE(' ', line.back()) << name;
            EXPECT_NE('\t', line.back()) << name;
        }
        for (char c : line) {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_TRUE(c == '\t' || (u >= 32 && u <= 126)) << name << ": byte " << int(u);
        }
        start = end + 2;
    }
}

}  // namespace

TEST(CodersAgainstPython, Base64AndQuotedPrintableMatchByteForByte)
{
    if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
    const fs::path script = fs::path(LEVKAR_SOURCE_DIR) / "tests/Lib/Protocols/codec_reference.py";
    ASSERT_TRUE(fs::exists(script)) << script;

    struct Case {
        std::string name;
        std::string data;
        bool exactQuotedPrintable;  // quopri must give the same text
    };
    std::vector<Case> cases;
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<size_t> len(0, 3000);
    for (int i = 0; i < 40; ++i) cases.push_back({"mixed" + std::to_string(i), MixedData(rng, len(rng)), false});
    for (size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 114u, 115u})
        cases.push_back({"edge" + std::to_string(n), MixedData(rng, n), false});
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 5; ++i) {
        std::string raw(len(rng), '\0');
        for (char& c : raw) c = static_cast<char>(byte(rng));
        cases.push_back({"raw" + std::to_string(i), raw, false});
    }
    for (int i = 0; i < 20; ++i) cases.push_back({"lines" + std::to_string(i), ShortLines(rng, 1 + i * 3), true});

    TTempFolder dir;
    TIdEncoderQuotedPrintable qp;
    TIdEncoderMIME b64;
    for (const Case& c : cases) {
        TTempFolder::Write(dir.Path() / (c.name + ".bin"), c.data);
        TTempFolder::Write(dir.Path() / (c.name + ".ours-qp"), qp.EncodeText(c.data));
        TTempFolder::Write(dir.Path() / (c.name + ".ours-b64"), b64.EncodeText(c.data));
    }
    const std::string command = std::string(kPython) + " '" + script.string() + "' '" + dir.Path().string() + "'";
    ASSERT_EQ(0, std::system(command.c_str())) << command;

    TIdMessageEncoderMIME part;
    TIdDecoderMIME decoder;
    for (const Case& c : cases) {
        const fs::path base = dir.Path() / c.name;
        SCOPED_TRACE(c.name);
        // base64: the same text, the same 76-character lines, and Python reads
        // our text back strictly; our decoder reads Python's.
        const std::string ours = b64.EncodeText(c.data);
        EXPECT_EQ(TTempFolder::Read(base.string() + ".b64"), ours);
        EXPECT_EQ(c.data, TTempFolder::Read(base.string() + ".ours-b64.decoded"));
        EXPECT_EQ(c.data, decoder.DecodeString(TTempFolder::Read(base.string() + ".b64")));
        TIdMemoryStream source(c.data), lines;
        part.EncodePart(source, lines);
        EXPECT_EQ(TTempFolder::Read(base.string() + ".b64lines"), lines.DataString());

        // quoted-printable: Python decodes our text back to the input (with
        // every line end as CR LF), and where the standard leaves no choice
        // the texts are equal.
        const std::string ourQp = qp.EncodeText(c.data);
        EXPECT_EQ(WithHardLineEnds(c.data), TTempFolder::Read(base.string() + ".ours-qp.decoded"));
        ExpectWellFormedQuotedPrintable(ourQp, c.name);
        if (c.exactQuotedPrintable) {
            EXPECT_EQ(TTempFolder::Read(base.string() + ".qp"), ourQp);
        }
    }
}
