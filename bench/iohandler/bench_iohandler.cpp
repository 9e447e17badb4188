// Throughput of the write path that the SMTP DATA phase uses: 76-character
// dot-stuffed lines through WriteDataLine, into a transport that only
// counts, once line by line and once through a write buffer with a flush
// threshold.
//   bench_iohandler [megabytes] [threshold]   (defaults 100 and 32768)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "IdIOHandler.h"

namespace {
class TCountingHandler : public TIdIOHandler {
public:
    int64_t Bytes = 0;
    int64_t Sends = 0;
    TCountingHandler() { OpenConnection(); }
    bool TransportAvailable() const override { return IsOpen(); }

protected:
    int32_t ReceiveRaw(TIdBytes&) override { return 0; }
    int32_t SendRaw(const uint8_t*, int32_t count) override
    {
        Bytes += count;
        ++Sends;
        return count;
    }
};

void Run(const char* label, int64_t megabytes, int32_t threshold)
{
    std::string line(76, 'A');
    const int64_t lines = megabytes * 1024 * 1024 / 78;
    TCountingHandler h;
    const auto start = std::chrono::steady_clock::now();
    if (threshold > 0) h.OpenWriteBuffer(threshold);
    for (int64_t i = 0; i < lines; ++i) {
        line[0] = (i % 50 == 0) ? '.' : 'A';
        h.WriteDataLine(line);
    }
    if (threshold > 0) h.CloseWriteBuffer();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-22s %8.1f MB/s  %10lld sends  %lld bytes\n", label, static_cast<double>(h.Bytes) / 1e6 / seconds,
                static_cast<long long>(h.Sends), static_cast<long long>(h.Bytes));
}
}  // namespace

int main(int argc, char** argv)
{
    const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
    const int32_t threshold = argc > 2 ? std::atoi(argv[2]) : 32768;
    Run("line by line", megabytes, 0);
    Run("write buffer", megabytes, threshold);
    return 0;
}
