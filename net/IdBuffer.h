#pragma once
// A growable byte queue: bytes are appended at the back and taken from the
// front. Dropping from the front only moves an offset until more than the
// growth step has been dropped, so a run of small line reads does not move
// memory on every line.
#include <cstdint>
#include <functional>
#include <string>

#include "IdException.h"
#include "IdGlobal.h"
#include "IdStackUse.h"
#include "IdStream.h"

ID_DECLARE_EXCEPTION(EIdTooMuchDataInBuffer, EIdException, "Too much data in buffer.");
ID_DECLARE_EXCEPTION(EIdNotEnoughDataInBuffer, EIdException, "Not enough data in buffer.");

class TIdBuffer {
public:
    using TIdBufferBytesRemoved = std::function<void(TIdBuffer* ASender, int ABytes)>;

    static constexpr int32_t GrowthStep = 2048;

    TIdBuffer() = default;
    explicit TIdBuffer(TIdBufferBytesRemoved onBytesRemoved) : OnBytesRemoved(std::move(onBytesRemoved)) {}
    TIdBuffer(const TIdBuffer&) = delete;
    TIdBuffer& operator=(const TIdBuffer&) = delete;

    // Fired after bytes leave the front.
    TIdBufferBytesRemoved OnBytesRemoved;
    // Used by the text operations when they are given encoding 0.
    int DefaultEncoding = enc8Bit;

    int32_t Size() const { return fSize; }
    int32_t Capacity() const { return static_cast<int32_t>(fBytes.size()); }
    int32_t FrontOffset() const { return fHead; }
    // The byte at `index` from the front (unchecked beyond the live bytes).
    uint8_t PeekByte(int32_t index) const { return fBytes[static_cast<size_t>(fHead + index)]; }
    const uint8_t* Data() const { return fBytes.data() + fHead; }

    void AppendBytes(const TIdBytes& bytes, int32_t count = -1, int32_t sourceOffset = 0);
    void AppendBytes(const uint8_t* bytes, int32_t count);
    void AppendText(const std::string& text, int enc = encNone);

    int32_t FindBytes(const TIdBytes& sequence, int32_t start = 0) const;
    int32_t FindText(const std::string& text, int32_t start = 0, int enc = encNone) const;

    // count < 0 takes all; with `append` the bytes go to the end of `dest`,
    // else to its start (dest is made at least count long).
    void ExtractBytes(TIdBytes& dest, int32_t count = -1, bool append = true);
    std::string ExtractText(int32_t count = -1, int enc = encNone);
    void ExtractIntoStream(TIdStream& stream, int32_t count = -1);

    void DropFront(int32_t count);
    void CompactFront(bool shrink);
    void EmptyBuffer();

private:
    int Encoding(int enc) const { return enc == encNone ? DefaultEncoding : enc; }
    int32_t TakeCount(int32_t count) const;

    TIdStackUse fStackUse;
    TIdBytes fBytes;
    int32_t fHead = 0;
    int32_t fSize = 0;
};
