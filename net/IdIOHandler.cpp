/*
 * Implements the transport-independent read and write paths of TIdIOHandler. Reads go through
 * FillInputBuffer, which waits with WaitReadable, takes one ReceiveRaw, passes the bytes through
 * the intercept and appends them to the input buffer; ReadLine and ReadBytes then consume from
 * that buffer. Writes from WriteBytes, the text methods and WriteLines end in WriteRaw, which
 * either collects into the optional write buffer or hands the bytes to SendDirect, and SendDirect
 * loops over SendRaw until all are out. The flags fIsOpen and fPeerClosed are shared by both
 * paths, and CheckDisconnect turns them into a close and, when asked, into
 * EIdConnClosedGracefully.
 */
#include "IdIOHandler.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "IdIntercept.h"
#include "IdStack.h"

namespace {
// Runs a cleanup when leaving a scope, also by an exception.
template <class F>
class TFinally {
public:
    explicit TFinally(F f) : fF(std::move(f)) {}
    // The cleanup runs in the destructor, so it must not throw while another exception is
    // unwinding, or std::terminate ends the program.
    ~TFinally() { fF(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F fF;
};

// Uses the monotonic clock, so changes to the wall clock neither shorten nor stretch ReadLine's
// overall time-out.
int64_t MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

TIdIOHandler::TIdIOHandler()
{
    // Bytes leaving the front of the input buffer are reported as read work, so the work counted
    // is what callers consume, not what was received.
    fInputBuffer.OnBytesRemoved = [this](TIdBuffer*, int ABytes) { ReportWork(wmRead, ABytes); };
}

TIdIOHandler::~TIdIOHandler() { DetachIntercept(); }

void TIdIOHandler::DetachIntercept()
{
    // The free notification is removed before the pointer is forgotten; otherwise a later
    // destruction of the intercept would call the lambda on a handler that may be gone.
    if (fIntercept) fIntercept->RemoveFreeNotification(this);
    fIntercept = nullptr;
}

void TIdIOHandler::SetIntercept(TIdConnectionIntercept* AIntercept)
{
    if (AIntercept == fIntercept) return;
    DetachIntercept();
    fIntercept = AIntercept;
    // If the intercept is destroyed first, this clears fIntercept, so later receives and sends
    // skip it.
    if (fIntercept) fIntercept->AddFreeNotification(this, [this](TIdComponent*) { fIntercept = nullptr; });
}

// ---- Connection -------------------------------------------------------------

void TIdIOHandler::OpenConnection()
{
    fIsOpen = false;
    fPeerClosed = false;
    fLastReadTimedOut = false;
    fLastLineSplit = false;
    ClearWriteBuffer();
    // Bytes left from a previous connection are dropped here, not at close, so they stay readable
    // after the peer leaves.
    fInputBuffer.EmptyBuffer();
    fIsOpen = true;
}

void TIdIOHandler::CloseConnection()
{
    // Marks the handler closed and drops pending writes even when the intercept's Disconnect
    // raises.
    TFinally closed([this] {
        fIsOpen = false;
        ClearWriteBuffer();
    });
    if (fIntercept) fIntercept->Disconnect();
}

bool TIdIOHandler::IsConnected()
{
    // Lets a departed peer close the transport before fIsOpen is read, without raising.
    CheckDisconnect(false, false);
    if (!fIsOpen) return false;
    // After the peer closed, the handler still counts as connected while unread bytes remain, so
    // callers can drain them: peer gone with 10 bytes buffered gives true, with 0 gives false.
    return !(fPeerClosed && InputBufferIsEmpty());
}

void TIdIOHandler::CheckDisconnect(bool ARaiseIfDisconnected, bool AIgnoreBuffer)
{
    bool disconnected;
    if (fPeerClosed) {
        // Closing and the hsDisconnected status happen only while a transport is still in place.
        if (TransportAvailable()) {
            CloseConnection();
            ReportStatus(hsDisconnected);
        }
        disconnected = true;
    } else {
        disconnected = !TransportAvailable();
    }
    // With bytes still buffered and AIgnoreBuffer false, nothing is raised, so reads can consume
    // what arrived before the close.
    if (disconnected && ARaiseIfDisconnected && (InputBufferIsEmpty() || AIgnoreBuffer))
        throw EIdConnClosedGracefully();
}

// Both a time-out (-1) and a close (0) give false.
bool TIdIOHandler::PollForData(int32_t ATimeout) { return IsConnected() && FillInputBuffer(false, ATimeout, false) > 0; }

// The base handler cannot wait, so FillInputBuffer on a handler that does not override this
// reports a time-out or raises EIdReadTimeout.
bool TIdIOHandler::WaitReadable(int32_t) { return false; }

// ---- Reading ----------------------------------------------------------------

int32_t TIdIOHandler::FillInputBuffer(bool ARaiseIfDisconnected, int32_t ATimeout, bool ARaiseOnTimeout)
{
    // Example: an argument of -1 with ReadTimeout also -1 or 0 becomes IdTimeoutInfinite (-2) for
    // WaitReadable; with ReadTimeout 5000 it becomes 5000.
    if (ATimeout == IdTimeoutDefault) {
        ATimeout = ReadTimeout;
        if (ATimeout == IdTimeoutDefault || ATimeout == 0) ATimeout = IdTimeoutInfinite;
    }
    CheckDisconnect(ARaiseIfDisconnected, false);
    if (!TransportAvailable()) {
        if (ARaiseIfDisconnected) throw EIdException("Not Connected");
        return 0;
    }
    int32_t n;
    do {
        if (!WaitReadable(ATimeout)) {
            if (ARaiseOnTimeout) throw EIdReadTimeout();
            return -1;
        }
        // Open is checked separately from the transport: a closed handler with a transport still
        // in place yields 0, which counts as a peer close.
        if (fIsOpen) {
            if (!TransportAvailable()) throw EIdClosedSocket();
            // At least one byte is asked for, so an empty scratch buffer cannot produce a 0 that
            // would look like a close.
            fRecvScratch.resize(static_cast<size_t>(std::max<int32_t>(RecvBufferSize, 1)));
            n = ReceiveRaw(fRecvScratch);
            if (n > 0) {
                if (fIntercept) {
                    TIdBytes chunk(fRecvScratch.begin(), fRecvScratch.begin() + n);
                    fIntercept->Receive(chunk);
                    // The intercept may change the bytes and their count; n takes the size after
                    // the intercept, and that size decides the return value and whether the loop
                    // repeats.
                    n = static_cast<int32_t>(chunk.size());
                    fInputBuffer.AppendBytes(chunk);
                } else {
                    // Without an intercept the bytes go straight from the scratch buffer, with no
                    // extra copy.
                    fInputBuffer.AppendBytes(fRecvScratch.data(), n);
                }
            }
        } else {
            n = 0;
            if (ARaiseIfDisconnected) throw EIdNotConnected();
        }
        if (n < 0) {
            // A transport that failed without raising by itself.
            const int code = TIdStack::Instance().CheckSocketResult(-1, {Id_WSAESHUTDOWN, Id_WSAECONNABORTED});
            fPeerClosed = true;
            CloseConnection();
            // The error is reported only when nothing is buffered, so bytes received before the
            // failure can still be read; later the missing transport shows up as a graceful close.
            if (InputBufferIsEmpty()) TIdStack::ReportSocketError(code);
            n = 0;
        }
        // A zero count marks the peer closed; CheckDisconnect then closes the transport, and the
        // loop repeats only while a transport is still in place.
        if (n == 0) fPeerClosed = true;
        CheckDisconnect(ARaiseIfDisconnected, false);
    } while (n == 0 && TransportAvailable());
    return n;
}

void TIdIOHandler::RaiseLineTooLong() const { throw EIdReadLnMaxLineLengthExceeded(); }

std::string TIdIOHandler::ReadLine(const std::string& ATerminator, int32_t ATimeout, int32_t AMaxLineLength,
                                   int AEncoding)
{
    CheckEncoding(AEncoding);
    // Example: -1 takes MaxLineLength (16384 by default); 0 turns the limit off because every
    // check needs maxLength > 0.
    const int32_t maxLength = AMaxLineLength < 0 ? MaxLineLength : AMaxLineLength;
    // An empty terminator also means LF, and only in the LF case is a CR before it stripped.
    const bool lineFeed = ATerminator.empty() || ATerminator == "\n";
    const TIdBytes terminator = lineFeed ? TIdBytes{'\n'} : ToBytes(ATerminator, AEncoding);
    const auto termLength = static_cast<int32_t>(terminator.size());
    fLastLineSplit = false;
    fLastReadTimedOut = false;
    const auto start = std::chrono::steady_clock::now();

    // With maException this raises; with maSplit it returns the first maxLength bytes and leaves
    // the rest for the next read, with LastLineSplit set.
    auto tooLong = [&]() -> std::string {
        if (MaxLineAction == maException) RaiseLineTooLong();
        fLastLineSplit = true;
        return fInputBuffer.ExtractText(maxLength, AEncoding);
    };

    int32_t found = -1;
    int32_t searched = 0;
    do {
        const int32_t n = fInputBuffer.Size();
        if (n > 0) {
            // Only the bytes that arrived since the last search are searched,
            // stepping back far enough to catch a terminator split between receives.
            const int32_t from = std::max(0, searched - (termLength - 1));
            // Without new bytes since the last search, searching again is skipped.
            found = searched < n ? fInputBuffer.FindBytes(terminator, from) : -1;
            searched = n;
        }
        // A terminator exactly at maxLength is allowed: with maxLength 5, found 5 is a line, found
        // 6 is too long.
        if (maxLength > 0 && found > maxLength) return tooLong();
        if (found == -1) {
            if (maxLength > 0 && searched > maxLength) return tooLong();
            // AIgnoreBuffer is true because a peer that is gone will never complete the partial
            // line; those bytes stay buffered.
            CheckDisconnect(true, true);
            fLastReadTimedOut = FillInputBuffer(true, ATimeout, false) == -1;
            // Each receive may bring bytes without a terminator, so the total time is checked too:
            // with ATimeout 1000 and data every 400 ms, the third fill at 1200 ms ends the read.
            // An argument of -1 skips this check.
            if (!fLastReadTimedOut && ATimeout >= 0 && MillisecondsSince(start) >= ATimeout) fLastReadTimedOut = true;
            // The partial line stays in the input buffer for a later read.
            if (fLastReadTimedOut) return std::string();
        }
    } while (found < 0);

    int32_t length = found;
    // The CR is left out of the line but still consumed, since found plus the terminator length is
    // removed.
    if (lineFeed && found > 0 && fInputBuffer.PeekByte(found - 1) == '\r') --length;
    std::string line;
    if (AEncoding == enc8Bit) {
        // The text is copied before DropFront, which may move the buffered bytes; the 8-bit path
        // needs no intermediate byte vector.
        line.assign(reinterpret_cast<const char*>(fInputBuffer.Data()), static_cast<size_t>(length));
        fInputBuffer.DropFront(found + termLength);
    } else {
        TIdBytes bytes;
        fInputBuffer.ExtractBytes(bytes, found + termLength);
        // The terminator was extracted along with the line, but only the first length bytes are
        // decoded.
        line = BytesToString(bytes, 0, static_cast<size_t>(length), AEncoding);
    }
    return line;
}

std::string TIdIOHandler::ReadNonEmptyLine(int32_t AAttempts, int AEncoding)
{
    CheckEncoding(AEncoding);
    for (int32_t i = 0; i < AAttempts; ++i) {
        // Each attempt uses ReadTimeout; a timed-out ReadLine returns "", which looks blank, hence
        // the check below.
        std::string line = Trim(ReadLine("\n", IdTimeoutDefault, -1, AEncoding));
        if (!line.empty()) return line;
        if (fLastReadTimedOut) throw EIdReadTimeout();
    }
    // An AAttempts of 0 or less raises without reading.
    throw EIdReadLnWaitMaxAttemptsExceeded();
}

void TIdIOHandler::ReadBytes(TIdBytes& ABuffer, int32_t AByteCount, bool AAppend)
{
    if (AByteCount > 0) {
        // Example: 100 asked, 40 buffered: receives repeat until at least 100 are held, then
        // exactly 100 are taken and any surplus stays buffered. A time-out raises EIdReadTimeout.
        while (fInputBuffer.Size() < AByteCount) {
            if (FillInputBuffer(true, IdTimeoutDefault, true) > 0) continue;
            CheckDisconnect(true, true);
        }
        fInputBuffer.ExtractBytes(ABuffer, AByteCount, AAppend);
    } else if (AByteCount < 0) {
        // At most one receive; if the buffer is still empty and the peer gone, CheckDisconnect
        // raises.
        if (InputBufferIsEmpty()) FillInputBuffer(true, IdTimeoutDefault, true);
        if (InputBufferIsEmpty()) CheckDisconnect(true, true);
        fInputBuffer.ExtractBytes(ABuffer, -1, AAppend);
    }
}

// ---- Writing ----------------------------------------------------------------

void TIdIOHandler::SendDirect(const uint8_t* AData, int32_t ACount)
{
    // AIgnoreBuffer is true: unread input must not keep a send to a departed peer going.
    CheckDisconnect(true, true);
    const uint8_t* data = AData;
    int32_t length = ACount;
    TIdBytes intercepted;
    if (fIntercept) {
        // The intercept works on a copy, so the caller's bytes are left unchanged, and the length
        // follows the intercepted size.
        intercepted.assign(AData, AData + ACount);
        fIntercept->Send(intercepted);
        data = intercepted.data();
        length = static_cast<int32_t>(intercepted.size());
    }
    int32_t sent = 0;
    // SendRaw may take fewer bytes than offered, so sending repeats from the first unsent byte.
    while (sent < length) {
        const int32_t n = SendRaw(data + sent, length - sent);
        if (n < 0) {
            const int code =
                TIdStack::Instance().CheckSocketResult(-1, {Id_WSAESHUTDOWN, Id_WSAECONNABORTED, Id_WSAECONNRESET});
            // The handler is marked peer-closed and closed before the error is reported.
            fPeerClosed = true;
            CloseConnection();
            TIdStack::ReportSocketError(code);
        }
        if (n == 0) {
            // The transport takes nothing more: the peer is gone, whatever is
            // still waiting to be read.
            fPeerClosed = true;
            CheckDisconnect(true, true);
            throw EIdConnClosedGracefully();
        }
        // Work is counted per sent chunk, in bytes after the intercept.
        ReportWork(wmWrite, n);
        sent += n;
    }
}

void TIdIOHandler::WriteRaw(const uint8_t* AData, int32_t ACount)
{
    // Empty writes return before SendDirect, so they skip even its disconnect check.
    if (ACount <= 0) return;
    if (!fWriteBuffer) {
        SendDirect(AData, ACount);
        return;
    }
    fWriteBuffer->AppendBytes(AData, ACount);
    // Example: threshold 1000 and 2500 collected: two flushes of 1000 go out and 500 stay
    // collected.
    while (fWriteBufferThreshold > 0 && fWriteBuffer && fWriteBuffer->Size() >= fWriteBufferThreshold)
        FlushWriteBuffer(fWriteBufferThreshold);
}

void TIdIOHandler::WriteBytes(const TIdBytes& ABuffer, int32_t ACount, int32_t AOffset)
{
    // A negative offset, an offset past the end or an empty buffer writes nothing.
    if (AOffset < 0 || static_cast<size_t>(AOffset) >= ABuffer.size()) return;
    const auto available = static_cast<int64_t>(ABuffer.size()) - AOffset;
    // Example: size 10, offset 4, ACount 20: 6 bytes are written.
    const auto count = static_cast<int32_t>(ACount < 0 ? available : std::min<int64_t>(ACount, available));
    WriteRaw(ABuffer.data() + AOffset, count);
}

void TIdIOHandler::WriteTextBytes(const std::string& AText, int AEncoding)
{
    CheckEncoding(AEncoding);
    if (AEncoding == enc8Bit) {
        WriteRaw(reinterpret_cast<const uint8_t*>(AText.data()), static_cast<int32_t>(AText.size()));
    } else {
        const TIdBytes bytes = ToBytes(AText, AEncoding);
        WriteRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
}

void TIdIOHandler::WriteText(const std::string& AText, int AEncoding)
{
    // Empty text returns before the encoding check.
    if (AText.empty()) return;
    WriteTextBytes(AText, AEncoding);
}

void TIdIOHandler::WriteLine(const std::string& AText, int AEncoding)
{
    std::string line;
    // The line is built in the reused fLineScratch storage, and the TFinally puts it back even
    // when the write raises, so repeated lines avoid a new allocation.
    line.swap(fLineScratch);
    line.assign(AText);
    line += "\r\n";
    TFinally keep([&] { fLineScratch.swap(line); });
    WriteTextBytes(line, AEncoding);
}

void TIdIOHandler::WriteDataLine(const std::string& AText, int AEncoding)
{
    // Only a leading "." is doubled: ".x" goes out as "..x" and CR LF; empty text sends a bare CR
    // LF.
    if (AText.empty() || AText[0] != '.') {
        WriteLine(AText, AEncoding);
        return;
    }
    std::string line;
    line.swap(fLineScratch);
    line.assign(1, '.');
    line += AText;
    line += "\r\n";
    TFinally keep([&] { fLineScratch.swap(line); });
    WriteTextBytes(line, AEncoding);
}

void TIdIOHandler::WriteLines(const TStringList& ALines, bool AWriteLinesCount, int AEncoding)
{
    CheckEncoding(AEncoding);
    // Inside a caller's write buffer the lines simply join what it collects
    // (the DATA phase of SMTP writes whole messages that way); otherwise
    // they get a buffer of their own and leave in one send.
    const bool nested = fWriteBuffer != nullptr;
    // The handler opens, closes or cancels only a buffer it opened itself; a caller's buffer is
    // left to the caller.
    if (!nested) OpenWriteBuffer();
    try {
        if (AWriteLinesCount) {
            const auto count = static_cast<uint32_t>(ALines.Count());
            // Example: 3 lines give the bytes 00 00 00 03 before the first line.
            const uint8_t bytes[4] = {static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                                      static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
            WriteRaw(bytes, 4);
        }
        for (const std::string& line : ALines.Lines()) WriteLine(line, AEncoding);
        if (!nested) CloseWriteBuffer();
    } catch (...) {
        // The own buffer has no threshold, so nothing was sent yet; cancelling drops the partial
        // lines instead of sending them.
        if (!nested) CancelWriteBuffer();
        throw;
    }
}

void TIdIOHandler::WriteDataLines(const TStringList& ALines, bool AWriteTerminator, int AEncoding)
{
    CheckEncoding(AEncoding);
    for (const std::string& line : ALines.Lines()) WriteDataLine(line, AEncoding);
    // Goes through WriteLine, so this "." is not doubled.
    if (AWriteTerminator) WriteLine(".", AEncoding);
}

// ---- Write buffer -----------------------------------------------------------

void TIdIOHandler::OpenWriteBuffer(int32_t AThreshold)
{
    // Reopening empties the existing buffer and replaces its threshold.
    if (fWriteBuffer)
        fWriteBuffer->EmptyBuffer();
    else
        fWriteBuffer = std::make_unique<TIdBuffer>();
    fWriteBufferThreshold = AThreshold;
}

void TIdIOHandler::FlushWriteBuffer(int32_t AByteCount)
{
    if (!fWriteBuffer || fWriteBuffer->Size() == 0) return;
    const int32_t size = fWriteBuffer->Size();
    const int32_t count = AByteCount < 0 ? size : std::min(AByteCount, size);
    // Taken out before sending: a failed send leaves no half-sent bytes queued.
    fWriteBuffer->ExtractBytes(fSendScratch, count, false);
    SendDirect(fSendScratch.data(), count);
}

void TIdIOHandler::CloseWriteBuffer()
{
    if (!fWriteBuffer) return;
    // The buffer is released and the threshold reset even when the flush raises.
    TFinally stop([this] {
        fWriteBuffer.reset();
        fWriteBufferThreshold = -1;
    });
    FlushWriteBuffer(-1);
}

void TIdIOHandler::ClearWriteBuffer()
{
    if (fWriteBuffer) fWriteBuffer->EmptyBuffer();
}

void TIdIOHandler::CancelWriteBuffer()
{
    // Clearing first leaves CloseWriteBuffer nothing to send.
    ClearWriteBuffer();
    CloseWriteBuffer();
}
