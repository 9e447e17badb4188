/*
 * A byte queue whose live bytes are fSize bytes starting at fHead in fBytes. Appends first move
 * the live bytes to the front and then grow the storage with GrowthStep of slack. Extractions copy
 * from the front and hand the count to DropFront, which advances fHead, compacts once more than
 * GrowthStep bytes have been consumed, and frees the storage when everything is taken. The total
 * size is capped at the largest int32_t.
 */
#include "IdBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

void TIdBuffer::AppendBytes(const TIdBytes& bytes, int32_t count, int32_t sourceOffset)
{
    // An offset outside the bytes, including any offset into an empty array, does nothing. A
    // negative count means the rest: 10 bytes from offset 4 with a count of 100 append 6.
    if (sourceOffset < 0 || static_cast<size_t>(sourceOffset) >= bytes.size()) return;
    const auto available = static_cast<int64_t>(bytes.size()) - sourceOffset;
    const auto n = static_cast<int32_t>(count < 0 ? available : std::min<int64_t>(count, available));
    AppendBytes(bytes.data() + sourceOffset, n);
}

void TIdBuffer::AppendBytes(const uint8_t* bytes, int32_t count)
{
    if (count <= 0) return;
    // The limit is checked before anything changes, so an oversized append leaves the buffer as it
    // was.
    if (static_cast<int64_t>(fSize) + count > std::numeric_limits<int32_t>::max()) throw EIdTooMuchDataInBuffer();
    // An empty buffer takes exactly the new bytes, with no slack and none of the old storage kept.
    if (fSize == 0) {
        fBytes.assign(bytes, bytes + count);
        fHead = 0;
        fSize = count;
        return;
    }
    // The live bytes must start at index 0, because the new ones are copied in at fSize.
    CompactFront(false);
    if (Capacity() - fSize < count)
        fBytes.resize(static_cast<size_t>(fSize) + static_cast<size_t>(count) + GrowthStep);
    std::memcpy(fBytes.data() + fSize, bytes, static_cast<size_t>(count));
    fSize += count;
}

void TIdBuffer::AppendText(const std::string& text, int enc)
{
    const TIdBytes bytes = ToBytes(text, Encoding(enc));
    AppendBytes(bytes);
}

int32_t TIdBuffer::FindBytes(const TIdBytes& sequence, int32_t start) const
{
    // An empty buffer returns -1 before the argument checks, so a bad sequence or start is not
    // reported then.
    if (fSize == 0) return -1;
    if (sequence.empty()) throw EIdException("Buffer terminator must be specified.");
    if (start < 0 || start >= fSize) throw EIdException("Buffer start position is invalid.");
    const uint8_t* begin = Data();
    const uint8_t* end = begin + fSize;
    // Both start and the result count from the first live byte, not from the start of the storage.
    const uint8_t* hit = std::search(begin + start, end, sequence.begin(), sequence.end());
    return hit == end ? -1 : static_cast<int32_t>(hit - begin);
}

int32_t TIdBuffer::FindText(const std::string& text, int32_t start, int enc) const
{
    return FindBytes(ToBytes(text, Encoding(enc)), start);
}

int32_t TIdBuffer::TakeCount(int32_t count) const
{
    // A negative count means everything; a count beyond the held bytes throws with both numbers in
    // the message.
    if (count < 0) return fSize;
    if (count > fSize)
        throw EIdNotEnoughDataInBuffer("Not enough data in buffer. (" + std::to_string(count) + "/" +
                                       std::to_string(fSize) + ")");
    return count;
}

void TIdBuffer::ExtractBytes(TIdBytes& dest, int32_t count, bool append)
{
    count = TakeCount(count);
    if (count < 1) return;
    if (append) {
        dest.insert(dest.end(), Data(), Data() + count);
    } else {
        // dest is only grown, never shrunk, so any bytes past count keep their old values.
        if (dest.size() < static_cast<size_t>(count)) dest.resize(static_cast<size_t>(count));
        std::memcpy(dest.data(), Data(), static_cast<size_t>(count));
    }
    DropFront(count);
}

std::string TIdBuffer::ExtractText(int32_t count, int enc)
{
    const int e = Encoding(enc);
    CheckEncoding(e);
    TIdBytes bytes;
    ExtractBytes(bytes, count, true);
    return BytesToString(bytes, e);
}

void TIdBuffer::ExtractIntoStream(TIdStream& stream, int32_t count)
{
    count = TakeCount(count);
    if (count < 1) return;
    stream.Write(Data(), count);
    DropFront(count);
}

void TIdBuffer::DropFront(int32_t count)
{
    // Moving only the head keeps partial reads cheap; the memmove waits until more than GrowthStep
    // bytes have been consumed.
    if (count < fSize) {
        fHead += count;
        fSize -= count;
        if (fHead > GrowthStep) CompactFront(true);
    } else {
        EmptyBuffer();
    }
    // The callback runs after removal and gets the count that was removed.
    if (OnBytesRemoved) OnBytesRemoved(this, count);
}

void TIdBuffer::CompactFront(bool shrink)
{
    if (fHead > 0) {
        std::memmove(fBytes.data(), fBytes.data() + fHead, static_cast<size_t>(fSize));
        fHead = 0;
    }
    // When shrinking, GrowthStep bytes of slack are kept after the live data.
    if (shrink && Capacity() - fSize > GrowthStep) {
        fBytes.resize(static_cast<size_t>(fSize) + GrowthStep);
        fBytes.shrink_to_fit();
    }
}

void TIdBuffer::EmptyBuffer()
{
    // Swapping with an empty vector releases the storage itself; clearing would only set the size
    // to zero.
    TIdBytes().swap(fBytes);
    fHead = 0;
    fSize = 0;
}
