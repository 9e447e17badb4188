// Time and peak memory of the base64 part encoder on a large file.
//   bench_encoders [megabytes]   (default 100)
// Writes a temporary file of that size, encodes it into a sink that only
// counts, and prints the time taken and the growth of the peak resident size.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "IdMessageEncoder.h"
#include "IdStream.h"

namespace {

class TCountingSink : public TIdStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    void Write(const void*, int64_t count) override { fCount += count; }
    int64_t Size() const override { return fCount; }
    int64_t Position() const override { return fCount; }
    void SetPosition(int64_t) override {}

private:
    int64_t fCount = 0;
};

long PeakKiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    const int64_t mb = argc > 1 ? std::atoll(argv[1]) : 100;
    char path[] = "/tmp/levkar-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    {
        TIdFileStream out(path, TIdFileMode::fmCreate);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
        for (int64_t i = 0; i < mb; ++i) out.WriteString(block);
    }
    const long before = PeakKiB();
    TCountingSink sink;
    const auto t0 = std::chrono::steady_clock::now();
    {
        TIdFileStream source(path, TIdFileMode::fmOpenRead);
        TIdMessageEncoderMIME encoder;
        encoder.EncodePart(source, sink);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    unlink(path);
    std::printf("base64 part encoder: %lld MB in %.2f s (%.1f MB/s), %lld bytes out, peak RSS grew by %ld KiB\n",
                static_cast<long long>(mb), secs, static_cast<double>(mb) / secs,
                static_cast<long long>(sink.Size()), PeakKiB() - before);
    return 0;
}
