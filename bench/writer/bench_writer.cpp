// Memory of the message writer with a large attachment: a message with one
// attachment of 1 MiB and then of N MiB (default 100) is written as the DATA
// phase writes it (through an I/O handler collecting in a 32 KiB write
// buffer) into /dev/null, and the process's peak resident size is read
// from getrusage after each. A flat figure means the attachment is never
// held in memory as a whole.
//
//   bench_writer [MiB]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "IdIOHandlerStream.h"
#include "IdMessage.h"
#include "IdMessageClient.h"
#include "IdStream.h"
#include "MailDraft.h"

namespace {

long PeakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes `mib` MiB of varied bytes, one MiB at a time.
void MakeFile(const std::string& path, int mib)
{
    TIdFileStream file(path, TIdFileMode::fmCreate);
    std::string chunk(1 << 20, '\0');
    uint32_t x = 12345;
    for (char& c : chunk) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    for (int i = 0; i < mib; ++i) file.WriteString(chunk);
}

void Measure(const std::string& folder, int mib)
{
    const std::string path = folder + "/attachment-" + std::to_string(mib) + ".bin";
    MakeFile(path, mib);
    TMailDraft draft;
    draft.RecipientLine = "anna@example.hu";
    draft.Subject = "Nagy mell\xE9klet";
    draft.Body = "Csatolva.";
    draft.AttachmentPaths = {path};
    TIdMessage msg;
    FillMessage(draft, msg);

    TIdFileStream sink("/dev/null", TIdFileMode::fmAppend);
    TIdIOHandlerStream handler(nullptr, &sink);
    TIdMessageClient client;
    client.SetIOHandler(&handler);
    handler.OpenConnection();

    const long before = PeakRssKiB();
    const auto start = std::chrono::steady_clock::now();
    handler.OpenWriteBuffer(32768);
    client.WriteMessage(msg);
    handler.CloseWriteBuffer();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = PeakRssKiB();
    std::printf("attachment %4d MiB: %.1f s (%.1f MiB/s), peak RSS %ld KiB before writing, %ld KiB after\n", mib,
                seconds, mib / seconds, before, after);
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv)
{
    const int mib = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::string folder = (std::filesystem::temp_directory_path() / "levkar-bench-writer").string();
    std::filesystem::create_directories(folder);
    Measure(folder, 1);
    Measure(folder, mib);
    std::filesystem::remove_all(folder);
    return 0;
}
