/*
 * Adapts a connection's I/O handler to the stream interface. Read and Write split large counts
 * into int32-sized calls, and each call checks first that a handler is assigned.
 */
#include "IdTCPStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "IdTCPConnection.h"

namespace {
// The I/O handler takes at most this many bytes per call.
constexpr int64_t kMaxChunk = std::numeric_limits<int32_t>::max();
}  // namespace

int64_t TIdTCPStream::Read(void* buffer, int64_t count)
{
    if (count <= 0) return 0;
    fConnection.EnsureConnected();
    auto* out = static_cast<uint8_t*>(buffer);
    TIdBytes chunk;
    for (int64_t done = 0; done < count;) {
        // For example, a count of 5000000000 reads as 2147483647, 2147483647 and 705032706 bytes.
        const auto n = static_cast<int32_t>(std::min(count - done, kMaxChunk));
        // Cleared before each read so the copy takes only this chunk's bytes.
        chunk.clear();
        fConnection.IOHandler()->ReadBytes(chunk, n, true);
        std::memcpy(out + done, chunk.data(), static_cast<size_t>(n));
        done += n;
    }
    return count;
}

void TIdTCPStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0) return;
    fConnection.EnsureConnected();
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(count - done, kMaxChunk);
        fConnection.IOHandler()->WriteBytes(TIdBytes(in + done, in + done + n));
        done += n;
    }
}
