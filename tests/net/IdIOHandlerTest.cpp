// The line layer over a transport double: receives come in scripted chunks,
// and every send is recorded as one chunk.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "IdIOHandler.h"
#include "IdIOHandlerStream.h"
#include "IdIntercept.h"

namespace {
// Transport double for the line layer: ReceiveRaw hands out the queued chunks, SendRaw records
// each call, and fOpen stands in for an open socket.
class TScriptedHandler : public TIdIOHandler {
public:
    std::deque<std::string> Chunks;  // what each receive returns, in order
    bool CloseAfterChunks = true;    // after the last chunk: peer closes, else nothing more arrives
    std::vector<std::string> Sends;  // one entry per SendRaw
    int Receives = 0;

    // Opens the connection at once, so every test starts connected.
    explicit TScriptedHandler(std::deque<std::string> chunks = {}, bool closeAfter = true)
        : Chunks(std::move(chunks)), CloseAfterChunks(closeAfter)
    {
        OpenConnection();
    }
    // The base class opens first and the flag is set after; CloseConnection clears the flag before
    // the base class closes, so the transport reads as gone while the base close runs.
    void OpenConnection() override
    {
        TIdIOHandler::OpenConnection();
        fOpen = true;
    }
    void CloseConnection() override
    {
        fOpen = false;
        TIdIOHandler::CloseConnection();
    }
    bool TransportAvailable() const override { return fOpen; }
    // Reports data while chunks remain, or when the peer is to close so the zero-byte receive can
    // be seen; with CloseAfterChunks false and no chunks it reports nothing, which is how tests
    // get a timeout.
    bool WaitReadable(int32_t) override { return fOpen && (!Chunks.empty() || CloseAfterChunks); }
    std::string SentText() const
    {
        std::string all;
        for (const auto& s : Sends) all += s;
        return all;
    }

protected:
    // Copies at most buffer.size() bytes of the front chunk and keeps the rest for the next call;
    // an empty queue returns 0, which the handler treats as the peer closing.
    int32_t ReceiveRaw(TIdBytes& buffer) override
    {
        ++Receives;
        if (Chunks.empty()) return 0;
        std::string& front = Chunks.front();
        const size_t n = std::min(front.size(), buffer.size());
        std::copy(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n), buffer.begin());
        front.erase(0, n);
        if (front.empty()) Chunks.pop_front();
        return static_cast<int32_t>(n);
    }
    int32_t SendRaw(const uint8_t* data, int32_t count) override
    {
        Sends.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
        return count;
    }

private:
    bool fOpen = false;
};

// Returns the message of an E thrown by f, or "(nothing raised)" so EXPECT_EQ shows the failure;
// other exception types propagate.
template <class E, class F>
std::string Raised(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing raised)";
}
}  // namespace

// ---- Reading lines ----------------------------------------------------------

TEST(IOHandlerReadLine, LineEnds)
{
    struct Case {
        const char* input;
        std::vector<std::string> lines;
    };
    // "A\r\r\n" gives "A\r": only the one CR right before the LF is dropped. After the expected
    // lines, the input buffer must be empty.
    const Case cases[] = {
        {"QUIT\r\n", {"QUIT"}},
        {"QUIT\n", {"QUIT"}},
        {"\r\n", {""}},
        {"A\r\r\n", {"A\r"}},
        {"a\nb\r\nc\n", {"a", "b", "c"}},
        {"\xe1rv\xedzt\xfbr\r\n", {"\xe1rv\xedzt\xfbr"}},  // eight-bit text passes unchanged
    };
    for (const Case& c : cases) {
        TScriptedHandler h({c.input});
        for (const std::string& expected : c.lines) EXPECT_EQ(expected, h.ReadLine()) << c.input;
        EXPECT_EQ(0, h.InputBuffer().Size());
    }
}

TEST(IOHandlerReadLine, LineSplitAcrossReceivesIsReturnedWholeAfterTheLastPart)
{
    // The LF of the first line arrives only in the third chunk, so three receives are needed; the
    // second line completes with the fourth.
    TScriptedHandler h({"250-first ha", "lf\r", "\n250 sec", "ond\r\n"});
    EXPECT_EQ("250-first half", h.ReadLine());
    EXPECT_EQ(3, h.Receives);
    EXPECT_EQ("250 second", h.ReadLine());
    EXPECT_EQ(4, h.Receives);

    // A terminator of two bytes split between two receives is still found.
    TScriptedHandler crlf({"one\r", "\ntwo\r\n"});
    EXPECT_EQ("one", crlf.ReadLine("\r\n"));
    EXPECT_EQ("two", crlf.ReadLine("\r\n"));
}

TEST(IOHandlerReadLine, MaximumLengthCountsUpToTheLineFeed)
{
    const std::string ten = "0123456789";
    {
        // Ten characters plus LF fits a maximum of 10, but ten plus CR LF does not, because the CR
        // counts toward the length.
        TScriptedHandler h({ten + "\n"});
        h.MaxLineLength = 10;
        EXPECT_EQ(ten, h.ReadLine());
    }
    {
        TScriptedHandler h({ten + "\r\n"});
        h.MaxLineLength = 10;
        EXPECT_EQ("Max line length exceeded.", Raised<EIdReadLnMaxLineLengthExceeded>([&] { h.ReadLine(); }));
        EXPECT_EQ(12, h.InputBuffer().Size());  // nothing consumed
        // The arguments after the terminator are a timeout (-1) and a line maximum of 11, which
        // lets the same 12 buffered bytes be read.
        EXPECT_EQ(ten, h.ReadLine("\n", -1, 11));  // a larger maximum takes it
    }
    {
        // No line end at all: more than the maximum buffered raises at once,
        // before any further receive.
        TScriptedHandler h({ten + "X", "never read\n"});
        // 11 buffered bytes with no line end already exceed 10, so the read raises after the first
        // receive.
        h.MaxLineLength = 10;
        EXPECT_THROW(h.ReadLine(), EIdReadLnMaxLineLengthExceeded);
        EXPECT_EQ(1, h.Receives);
    }
}

TEST(IOHandlerReadLine, SplitModeReturnsALongLineInPieces)
{
    // 16484 characters in maSplit come back as a piece of 16384 with LastLineSplit set, then the
    // remaining 100 with it cleared.
    const std::string line(16384 + 100, 'x');
    TScriptedHandler h({line + "\r\nnext\r\n"});
    h.MaxLineAction = maSplit;
    EXPECT_EQ(std::string(16384, 'x'), h.ReadLine());
    EXPECT_TRUE(h.LastLineSplit());
    EXPECT_EQ(std::string(100, 'x'), h.ReadLine());
    EXPECT_FALSE(h.LastLineSplit());
    EXPECT_EQ("next", h.ReadLine());
}

TEST(IOHandlerReadLine, PeerClosingAfterOneLine)
{
    // Both the line and the unfinished "partial" arrive in one chunk, so the handler stays
    // connected while "partial" is buffered.
    TScriptedHandler h({"221 bye\r\npartial"});
    EXPECT_EQ("221 bye", h.ReadLine());
    EXPECT_TRUE(h.IsConnected());  // "partial" is still waiting
    // The buffered half line never gets its end: the closed peer wins.
    EXPECT_EQ("Connection Closed Gracefully.", Raised<EIdConnClosedGracefully>([&] { h.ReadLine(); }));
    EXPECT_TRUE(h.PeerClosed());
    EXPECT_FALSE(h.IsOpen());
    EXPECT_FALSE(h.IsConnected());
}

TEST(IOHandlerReadLine, TimeOutGivesAnEmptyLineAndTheFlag)
{
    // closeAfter false makes the peer go silent after the chunk, so reads wait instead of seeing a
    // close.
    TScriptedHandler h({"250 par"}, /*closeAfter=*/false);
    EXPECT_EQ("", h.ReadLine("\n", 50));
    EXPECT_TRUE(h.LastReadTimedOut());
    EXPECT_EQ(7, h.InputBuffer().Size());
    // Without an explicit timeout, ReadNonEmptyLine raises on the same wait; once "t\r\n" arrives,
    // the kept 7 bytes complete "250 part".
    EXPECT_EQ("Read timed out.", Raised<EIdReadTimeout>([&] { h.ReadNonEmptyLine(); }));
    h.Chunks.push_back("t\r\n");
    EXPECT_EQ("250 part", h.ReadLine("\n", 50));
    EXPECT_FALSE(h.LastReadTimedOut());
}

TEST(IOHandlerReadNonEmptyLine, SkipsBlankLinesAndTrims)
{
    // Empty and whitespace-only lines are skipped, and the leading tab and trailing space are
    // trimmed.
    TScriptedHandler h({"\r\n  \r\n\t250 ok \r\n\r\n"});
    EXPECT_EQ("250 ok", h.ReadNonEmptyLine());

    TScriptedHandler blank({"\r\n\r\n\r\nlate\r\n"});
    EXPECT_EQ("Max line read attempts exceeded.",
              Raised<EIdReadLnWaitMaxAttemptsExceeded>([&] { blank.ReadNonEmptyLine(2); }));
    EXPECT_EQ("late", blank.ReadNonEmptyLine(2));

    TScriptedHandler none({"250 x\r\n"});
    // A limit of 0 raises before any receive.
    EXPECT_THROW(none.ReadNonEmptyLine(0), EIdReadLnWaitMaxAttemptsExceeded);
    EXPECT_EQ(0, none.Receives);
}

TEST(IOHandlerReadBytes, ExactCountAcrossReceivesAndEverythingBuffered)
{
    TScriptedHandler h({"abc", "defg", "hi"});
    TIdBytes out;
    // The 5 bytes come from two receives and leave "fg" buffered; -1 takes only what is buffered,
    // and append false writes it over the start of out, turning "abcde" into "fgcde".
    h.ReadBytes(out, 5);
    EXPECT_EQ("abcde", std::string(out.begin(), out.end()));
    h.ReadBytes(out, -1, false);  // what is buffered: "fg"
    EXPECT_EQ("fgcde", std::string(out.begin(), out.end()));
    h.ReadBytes(out, 0);
    EXPECT_EQ(5u, out.size());
    // A count of 0 leaves out as it is; asking for 3 when only "hi" remains ends with the closed
    // peer.
    EXPECT_THROW(h.ReadBytes(out, 3), EIdConnClosedGracefully);  // only "hi" arrives
}

TEST(IOHandlerEncoding, ZeroIsRefusedAndUtf8Converts)
{
    TScriptedHandler h({"\xc3\xa1rv\xc3\xadz\r\n"});
    // encNone is refused for writes and reads alike, and nothing is sent.
    for (auto op : std::vector<std::function<void()>>{[&] { h.WriteLine("x", encNone); },
                                                      [&] { h.WriteText("x", encNone); },
                                                      [&] { h.ReadLine("\n", -1, -1, encNone); }})
        EXPECT_EQ("No encoding specified.", Raised<EIdException>(op));
    EXPECT_TRUE(h.Sends.empty());
    // With encUTF8, the two-byte sequences received come back as one byte each, and writing
    // converts the other way.
    EXPECT_EQ("\xe1rv\xedz", h.ReadLine("\n", -1, -1, encUTF8));
    h.WriteLine("\xe1", encUTF8);
    EXPECT_EQ("\xc3\xa1\r\n", h.SentText());
}

// ---- Writing ----------------------------------------------------------------

TEST(IOHandlerWrite, EachLineIsOneSendAndDataLinesAreDotStuffed)
{
    struct Case {
        std::function<void(TIdIOHandler&)> write;
        std::vector<std::string> sends;
    };
    // Only a leading dot is doubled; an index of 5 past the end of two bytes sends nothing;
    // WriteDataLines with true sends each stuffed line separately and ends with a lone dot line.
    const Case cases[] = {
        {[](TIdIOHandler& h) { h.WriteText(""); }, {}},
        {[](TIdIOHandler& h) { h.WriteText("abc"); }, {"abc"}},
        {[](TIdIOHandler& h) { h.WriteLine(); }, {"\r\n"}},
        {[](TIdIOHandler& h) { h.WriteLine("EHLO x"); }, {"EHLO x\r\n"}},
        {[](TIdIOHandler& h) { h.WriteDataLine("."); }, {"..\r\n"}},
        {[](TIdIOHandler& h) { h.WriteDataLine(".hidden"); }, {"..hidden\r\n"}},
        {[](TIdIOHandler& h) { h.WriteDataLine("a.b."); }, {"a.b.\r\n"}},
        {[](TIdIOHandler& h) { h.WriteDataLine(""); }, {"\r\n"}},
        {[](TIdIOHandler& h) { h.WriteBytes(TIdBytes{'0', '1', '2', '3'}, 2, 1); }, {"12"}},
        {[](TIdIOHandler& h) { h.WriteBytes(TIdBytes{'0', '1'}, -1, 5); }, {}},
        {[](TIdIOHandler& h) {
             TStringList lines;
             lines.SetText("a\r\n.b\r\n..\r\n");
             h.WriteDataLines(lines, true);
         },
         {"a\r\n", "..b\r\n", "...\r\n", ".\r\n"}},
    };
    for (const Case& c : cases) {
        TScriptedHandler h;
        c.write(h);
        EXPECT_EQ(c.sends, h.Sends);
    }
}

TEST(IOHandlerWriteBuffer, CollectsUntilClosed)
{
    TScriptedHandler h;
    // While the buffer is open, writes are held; CloseWriteBuffer sends them as one chunk and
    // drops the buffer.
    h.OpenWriteBuffer();
    h.WriteLine("RSET");
    h.WriteLine("DATA");
    EXPECT_TRUE(h.Sends.empty());
    ASSERT_NE(nullptr, h.WriteBuffer());
    h.CloseWriteBuffer();
    EXPECT_EQ(std::vector<std::string>{"RSET\r\nDATA\r\n"}, h.Sends);
    EXPECT_EQ(nullptr, h.WriteBuffer());

    // Flush sends from the front and keeps collecting; clear drops; cancel ends.
    h.Sends.clear();
    h.OpenWriteBuffer();
    h.WriteText("0123456789");
    // Flushing 4 sends "0123" and flushing 100 sends the remaining 6; ClearWriteBuffer drops held
    // bytes and CancelWriteBuffer ends collection without sending, after which close and flush do
    // nothing.
    h.FlushWriteBuffer(4);
    h.FlushWriteBuffer(100);
    h.WriteText("dropped");
    h.ClearWriteBuffer();
    h.WriteText("also dropped");
    h.CancelWriteBuffer();
    h.CloseWriteBuffer();  // nothing open: nothing happens
    h.FlushWriteBuffer();
    EXPECT_EQ((std::vector<std::string>{"0123", "456789"}), h.Sends);
    EXPECT_EQ(nullptr, h.WriteBuffer());
}

TEST(IOHandlerWriteBuffer, ThresholdSendsChunksOfThatSize)
{
    TScriptedHandler h;
    // With a threshold of 8, 7 bytes are held; 20 held bytes send two 8-byte chunks and keep 4,
    // which CloseWriteBuffer sends.
    h.OpenWriteBuffer(8);
    h.WriteText("0123456");   // 7: held
    h.WriteText("789abcdefghij");  // 20 held: two chunks of 8 go
    EXPECT_EQ((std::vector<std::string>{"01234567", "89abcdef"}), h.Sends);
    h.CloseWriteBuffer();
    EXPECT_EQ("ghij", h.Sends.back());
}

TEST(IOHandlerWriteBuffer, ReopeningDiscardsTheCallersBytesWriteLinesJoinsThem)
{
    TScriptedHandler h;
    h.OpenWriteBuffer();
    h.WriteLine("lost");
    // Opening again discards "lost", which was never sent.
    h.OpenWriteBuffer();
    h.WriteLine("kept");
    h.CloseWriteBuffer();
    EXPECT_EQ(std::vector<std::string>{"kept\r\n"}, h.Sends);

    h.Sends.clear();
    h.OpenWriteBuffer();
    h.WriteLine("kept too");
    TStringList lines;
    lines.Add("Subject: x");
    lines.Add("");
    // WriteLines inside an open buffer adds to it instead of sending, and leaves the caller's
    // buffer open.
    h.WriteLines(lines);
    EXPECT_TRUE(h.Sends.empty());
    ASSERT_NE(nullptr, h.WriteBuffer());  // the caller still collects
    h.WriteLine("body");
    h.CloseWriteBuffer();
    EXPECT_EQ(std::vector<std::string>{"kept too\r\nSubject: x\r\n\r\nbody\r\n"}, h.Sends);

    h.Sends.clear();
    // With no buffer open, the lines go out as one send of 18 bytes: four bytes holding 2, the
    // line count, high byte first, then 12 for "Subject: x" with CR LF and 2 for the empty line.
    h.WriteLines(lines, true);
    EXPECT_EQ(std::vector<std::string>{std::string("\0\0\0\2Subject: x\r\n\r\n", 18)}, h.Sends);
}

TEST(IOHandlerWrite, PeerGoneWhileSending)
{
    // A send that moves no bytes is treated as the peer closing.
    struct TStuck : TScriptedHandler {
        int32_t SendRaw(const uint8_t*, int32_t) override { return 0; }
    };
    TStuck h;
    h.Chunks.push_back("250 unread\r\n");
    // The reply is read into the buffer before the write fails, so it is still readable
    // afterwards.
    h.FillInputBuffer();
    EXPECT_EQ("Connection Closed Gracefully.", Raised<EIdConnClosedGracefully>([&] { h.WriteLine("NOOP"); }));
    EXPECT_TRUE(h.PeerClosed());
    EXPECT_EQ("250 unread", h.ReadLine());  // received bytes stay readable
}

// ---- Reporting and intercepts -------------------------------------------------

TEST(IOHandlerWork, ReadWorkCountsConsumedBytesAndWriteWorkSentBytes)
{
    TScriptedHandler h({"250 ok\r\n220 x\r\n"});
    int64_t read = 0, written = 0;
    // OnWork receives the running byte position for each mode, started from 0 by ReportWorkBegin.
    h.OnWork = [&](TIdComponent*, TWorkMode m, int64_t pos) { (m == wmRead ? read : written) = pos; };
    h.ReportWorkBegin(wmRead, 0);
    h.ReportWorkBegin(wmWrite, 0);
    h.ReadLine();
    // 8 is "250 ok\r\n", the bytes consumed, not the 15 bytes received.
    EXPECT_EQ(8, read);
    h.WriteLine("QUIT");
    h.OpenWriteBuffer();
    h.WriteText("abc");
    // QUIT with CR LF makes 6; the held "abc" counts only once CloseWriteBuffer sends it, making
    // 9.
    EXPECT_EQ(6, written);
    h.CloseWriteBuffer();
    EXPECT_EQ(9, written);
}

TEST(IOHandlerIntercept, SeesAndReplacesChunksAndIsForgottenWhenDestroyed)
{
    TScriptedHandler h({"abc\r\n"});
    std::vector<std::string> log;
    {
        TIdConnectionIntercept intercept;
        // OnReceive sees the 5 received bytes before line parsing and prepends ">>"; OnSend
        // appends "!" to each send; CloseConnection fires OnDisconnect.
        intercept.OnReceive = [&](TIdConnectionIntercept*, TIdBytes& b) {
            log.push_back("receive " + std::to_string(b.size()));
            b.insert(b.begin(), {'>', '>'});
        };
        intercept.OnSend = [&](TIdConnectionIntercept*, TIdBytes& b) { b.push_back('!'); };
        intercept.OnDisconnect = [&](TIdConnectionIntercept*) { log.push_back("disconnect"); };
        h.SetIntercept(&intercept);
        EXPECT_EQ(">>abc", h.ReadLine());
        h.WriteText("x");
        h.CloseConnection();
        h.OpenConnection();
    }
    // Destroying the intercept detaches it, so "y" is sent unchanged.
    EXPECT_EQ(nullptr, h.Intercept());
    h.WriteText("y");
    EXPECT_EQ((std::vector<std::string>{"x!", "y"}), h.Sends);
    EXPECT_EQ((std::vector<std::string>{"receive 5", "disconnect"}), log);
}

// ---- The stream handler ----------------------------------------------------------

TEST(IOHandlerStream, PlaysAConversationFromMemory)
{
    TIdMemoryStream in(std::string("220 hi\r\n250 ok\r\n"));
    TIdMemoryStream out;
    TIdIOHandlerStream h(&in, &out);
    // With 5-byte receives the lines arrive in pieces; reading past the end of the input stream
    // counts as the peer closing.
    h.RecvBufferSize = 5;  // lines arrive in several receives
    h.OpenConnection();
    EXPECT_EQ("220 hi", h.ReadNonEmptyLine());
    h.WriteLine("EHLO me");
    EXPECT_EQ("250 ok", h.ReadNonEmptyLine());
    EXPECT_EQ("EHLO me\r\n", out.DataString());
    EXPECT_THROW(h.ReadLine(), EIdConnClosedGracefully);
    EXPECT_FALSE(h.IsConnected());
}

TEST(IOHandlerStream, WriteOnlyHandlerNeverReceives)
{
    TIdMemoryStream out;
    // With no input stream, reads time out instead of seeing a close, and the handler stays
    // connected until CloseConnection.
    TIdIOHandlerStream h(nullptr, &out);
    h.OpenConnection();
    h.WriteDataLine(".x");
    EXPECT_TRUE(h.IsConnected());
    EXPECT_THROW(h.ReadNonEmptyLine(), EIdReadTimeout);
    EXPECT_EQ("..x\r\n", out.DataString());
    h.CloseConnection();
    EXPECT_FALSE(h.IsConnected());
}
