#pragma once
// The connection-independent half of every connection: lines and text to
// bytes and back, an input buffer of received but unconsumed bytes, an
// optional write buffer, read time-outs, the maximum line length, and
// noticing that the peer has gone. The transport is reached only through
// the hooks ReceiveRaw, SendRaw, TransportAvailable and WaitReadable, which
// the socket handler, the TLS handler and the stream handler fill in.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "IdBuffer.h"
#include "IdComponent.h"
#include "IdException.h"
#include "IdGlobal.h"
#include "IdStringList.h"

class TIdConnectionIntercept;

enum TIdMaxLineAction { maException, maSplit };

ID_DECLARE_EXCEPTION(EIdNotConnected, EIdException, "Not Connected");
ID_DECLARE_EXCEPTION(EIdClosedSocket, EIdException, "Disconnected.");
ID_DECLARE_EXCEPTION(EIdReadTimeout, EIdException, "Read timed out.");
ID_DECLARE_EXCEPTION(EIdReadLnMaxLineLengthExceeded, EIdException, "Max line length exceeded.");
ID_DECLARE_EXCEPTION(EIdReadLnWaitMaxAttemptsExceeded, EIdException, "Max line read attempts exceeded.");

class TIdIOHandler : public TIdComponent {
public:
    static constexpr int32_t DefaultMaxLineLength = 16384;
    static constexpr int32_t DefaultBufferSize = 32768;
    // A time-out argument that means "use ReadTimeout".
    static constexpr int32_t IdTimeoutDefault = -1;
    // A wait without limit (WaitReadable).
    static constexpr int32_t IdTimeoutInfinite = -2;
    static constexpr int32_t MaxAttempts = std::numeric_limits<int32_t>::max();

    TIdIOHandler();
    ~TIdIOHandler() override;

    using TIdIOHandlerFactory = std::function<std::unique_ptr<TIdIOHandler>()>;
    // A new handler of the process-wide default kind: TIdIOHandlerStack
    // unless a factory was set. Connections without a handler make theirs here.
    static std::unique_ptr<TIdIOHandler> MakeDefaultIOHandler();
    // An empty factory restores TIdIOHandlerStack.
    static void SetDefaultIOHandlerFactory(TIdIOHandlerFactory AFactory);

    // ---- Settings ---------------------------------------------------------
    int32_t MaxLineLength = DefaultMaxLineLength;
    TIdMaxLineAction MaxLineAction = maException;
    // Bytes asked for per receive.
    int32_t RecvBufferSize = DefaultBufferSize;
    // Chunk size for writing large data.
    int32_t SendBufferSize = DefaultBufferSize;
    // Milliseconds; -1 or 0: no limit.
    int32_t ReadTimeout = IdTimeoutDefault;
    // Milliseconds; 0: a plain blocking connect (socket handlers).
    int32_t ConnectTimeout = 0;

    const std::string& Host() const { return fHost; }
    virtual void SetHost(const std::string& AHost) { fHost = AHost; }
    int32_t Port() const { return fPort; }
    virtual void SetPort(int32_t APort) { fPort = APort; }
    // Host, ":" and port in one text (the socket handler composes and parses it).
    virtual std::string Destination() const { return fDestination; }
    virtual void SetDestination(const std::string& ADestination) { fDestination = ADestination; }
    TIdConnectionIntercept* Intercept() const { return fIntercept; }
    // Not owned; the handler forgets an intercept that is destroyed.
    virtual void SetIntercept(TIdConnectionIntercept* AIntercept);

    // ---- State -------------------------------------------------------------
    bool IsOpen() const { return fIsOpen; }
    bool PeerClosed() const { return fPeerClosed; }
    bool LastReadTimedOut() const { return fLastReadTimedOut; }
    bool LastLineSplit() const { return fLastLineSplit; }
    TIdBuffer& InputBuffer() { return fInputBuffer; }
    const TIdBuffer& InputBuffer() const { return fInputBuffer; }
    bool InputBufferIsEmpty() const { return fInputBuffer.Size() == 0; }
    // The open write buffer, or nullptr while not collecting.
    const TIdBuffer* WriteBuffer() const { return fWriteBuffer.get(); }

    // ---- Connection ----------------------------------------------------------
    // Empties both buffers, resets the flags and marks the handler open;
    // socket handlers then connect.
    virtual void OpenConnection();
    // Closes the transport (socket handlers first), tells the intercept,
    // marks the handler closed and drops pending written bytes. The input
    // buffer keeps its bytes until the next OpenConnection.
    virtual void CloseConnection();
    // Open and not (peer gone with nothing left to read). Never raises for a
    // closed peer.
    virtual bool IsConnected();
    // When the peer is gone, closes a still allocated transport (reporting
    // "Disconnected."); raises EIdConnClosedGracefully when asked and the
    // input buffer is empty or `AIgnoreBuffer` is set.
    virtual void CheckDisconnect(bool ARaiseIfDisconnected = true, bool AIgnoreBuffer = false);
    virtual void MarkPeerClosed() { fPeerClosed = true; }
    // True when the handler is connected and a receive within `ATimeout`
    // brought bytes.
    virtual bool PollForData(int32_t ATimeout);

    // ---- Transport hooks -------------------------------------------------------
    // A transport (socket, stream) is in place.
    virtual bool TransportAvailable() const = 0;
    // Data (or the end of data) can be read within `ATimeout` ms
    // (IdTimeoutInfinite: no limit).
    virtual bool WaitReadable(int32_t ATimeout);

    // ---- Reading ---------------------------------------------------------------
    // One receive moved into the input buffer: -1 timed out, 0 peer closed,
    // > 0 bytes received. `ATimeout` -1 means ReadTimeout.
    int32_t FillInputBuffer(bool ARaiseIfDisconnected = true, int32_t ATimeout = IdTimeoutDefault,
                            bool ARaiseOnTimeout = true);
    // The next line without its terminator (with LF, a CR just before it
    // goes too). On time-out: "" and LastReadTimedOut. `AMaxLineLength` < 0
    // means MaxLineLength.
    virtual std::string ReadLine(const std::string& ATerminator = "\n", int32_t ATimeout = IdTimeoutDefault,
                                 int32_t AMaxLineLength = -1, int AEncoding = enc8Bit);
    // The first line that is not blank, trimmed at both ends. Raises
    // EIdReadTimeout on time-out and EIdReadLnWaitMaxAttemptsExceeded after
    // `AAttempts` blank lines.
    virtual std::string ReadNonEmptyLine(int32_t AAttempts = MaxAttempts, int AEncoding = enc8Bit);
    // `AByteCount` > 0: exactly that many bytes; < 0: what is buffered plus
    // at most one receive; 0: nothing. With `AAppend` the bytes go to the
    // end of `ABuffer`, else to its start.
    virtual void ReadBytes(TIdBytes& ABuffer, int32_t AByteCount, bool AAppend = true);

    // ---- Writing ---------------------------------------------------------------
    // `ACount` < 0: everything from `AOffset`. Collected while a write buffer
    // is open, else sent completely before returning.
    virtual void WriteBytes(const TIdBytes& ABuffer, int32_t ACount = -1, int32_t AOffset = 0);
    // No line end; empty text sends nothing.
    virtual void WriteText(const std::string& AText, int AEncoding = enc8Bit);
    // Text and CR LF in one write.
    virtual void WriteLine(const std::string& AText = std::string(), int AEncoding = enc8Bit);
    // WriteLine with a leading "." doubled (the DATA phase of SMTP).
    virtual void WriteDataLine(const std::string& AText, int AEncoding = enc8Bit);
    // Every line through WriteLine inside a write buffer of its own (one
    // send); `AWriteLinesCount` first writes the line count as a 32-bit
    // big-endian integer. While the caller collects, the lines join the
    // caller's write buffer instead (nothing is sent or discarded).
    virtual void WriteLines(const TStringList& ALines, bool AWriteLinesCount = false, int AEncoding = enc8Bit);
    // Every line through WriteDataLine, then "." when `AWriteTerminator`;
    // opens no write buffer of its own.
    virtual void WriteDataLines(const TStringList& ALines, bool AWriteTerminator, int AEncoding = enc8Bit);

    // ---- Write buffer -------------------------------------------------------------
    // From now on writes only collect; when `AThreshold` > 0 the collected
    // bytes go out in chunks of that size as soon as that many are held.
    // Opening while open drops what was collected.
    virtual void OpenWriteBuffer(int32_t AThreshold = -1);
    // Sends `AByteCount` collected bytes from the front (-1: all).
    virtual void FlushWriteBuffer(int32_t AByteCount = -1);
    // Sends everything collected, then stops collecting (also when the send raised).
    virtual void CloseWriteBuffer();
    // Drops the collected bytes; collecting goes on.
    virtual void ClearWriteBuffer();
    // ClearWriteBuffer, then CloseWriteBuffer.
    virtual void CancelWriteBuffer();

protected:
    // One receive of at most ABuffer.size() bytes: > 0 received, 0 closed,
    // < 0 failed (the last socket error tells why).
    virtual int32_t ReceiveRaw(TIdBytes& ABuffer) = 0;
    // One send of up to `ACount` bytes: > 0 sent, 0 closed, < 0 failed.
    virtual int32_t SendRaw(const uint8_t* AData, int32_t ACount) = 0;

    // Sends the bytes completely, past the intercept, reporting write work.
    void SendDirect(const uint8_t* AData, int32_t ACount);

private:
    // Collects or sends `ACount` bytes (the common tail of every write).
    void WriteRaw(const uint8_t* AData, int32_t ACount);
    void WriteTextBytes(const std::string& AText, int AEncoding);
    void DetachIntercept();
    [[noreturn]] void RaiseLineTooLong() const;

    TIdBuffer fInputBuffer;
    std::unique_ptr<TIdBuffer> fWriteBuffer;
    int32_t fWriteBufferThreshold = -1;
    TIdBytes fSendScratch;
    TIdBytes fRecvScratch;
    std::string fLineScratch;
    TIdConnectionIntercept* fIntercept = nullptr;
    std::string fHost;
    int32_t fPort = 0;
    std::string fDestination;
    bool fIsOpen = false;
    bool fPeerClosed = false;
    bool fLastReadTimedOut = false;
    bool fLastLineSplit = false;
};
