/*
 * Implements the streams: a base whose helpers use only the virtual Read and Write, a memory
 * stream over a byte vector with a clamped position, a file stream over a POSIX descriptor, and an
 * output-only stream onto a stdio FILE that counts the bytes written. File errors become
 * EIdStreamError, carrying the path and an English system message.
 */
#include "IdStream.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

TIdBytes TIdStream::ReadBytes(int64_t count)
{
    // A negative count reads everything left, and never less than nothing.
    if (count < 0) count = std::max<int64_t>(0, Remaining());
    TIdBytes out(static_cast<size_t>(count));
    int64_t got = 0;
    // Read may return fewer bytes than asked, so the loop runs until count or the end, and the
    // result shrinks to what arrived.
    while (got < count) {
        const int64_t n = Read(out.data() + got, count - got);
        if (n <= 0) break;
        got += n;
    }
    out.resize(static_cast<size_t>(got));
    return out;
}

int64_t TIdStream::CopyFrom(TIdStream& source, int64_t count)
{
    // A count of zero or less copies until source.Read returns 0.
    const bool all = count <= 0;
    char chunk[65536];
    int64_t copied = 0;
    while (all || copied < count) {
        const int64_t want = all ? static_cast<int64_t>(sizeof chunk) : std::min<int64_t>(sizeof chunk, count - copied);
        const int64_t n = source.Read(chunk, want);
        if (n <= 0) break;
        Write(chunk, n);
        copied += n;
    }
    return copied;
}

// ---- memory ---------------------------------------------------------------

int64_t TIdMemoryStream::Read(void* buffer, int64_t count)
{
    // A position at or past the end gives 0 bytes.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, Size() - fPosition));
    if (n > 0) std::memcpy(buffer, fData.data() + fPosition, static_cast<size_t>(n));
    fPosition += n;
    return n;
}

void TIdMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0) return;
    const auto end = static_cast<size_t>(fPosition + count);
    // The vector grows only when writing past its end; otherwise bytes are overwritten in place.
    if (end > fData.size()) fData.resize(end);
    std::memcpy(fData.data() + fPosition, buffer, static_cast<size_t>(count));
    fPosition += count;
}

// With size 10, 15 becomes 10 and -3 becomes 0, so Read and Write never start outside the data.
void TIdMemoryStream::SetPosition(int64_t position) { fPosition = std::clamp<int64_t>(position, 0, Size()); }

// ---- file -----------------------------------------------------------------

namespace {
[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path)
{
    // errno is saved before the message is built, since string work could change it.
    const int error = errno;
    throw EIdStreamError(what + " \"" + path + "\". " + SysErrorMessage(error));
}
}  // namespace

TIdFileStream::TIdFileStream(const std::string& path, TIdFileMode mode) : fPath(path)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case TIdFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TIdFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case TIdFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    case TIdFileMode::fmAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    // The 0644 mode matters only when the file is created.
    fFd = ::open(path.c_str(), flags, 0644);
    if (fFd < 0) RaiseFileError("Cannot open file", path);
}

TIdFileStream::~TIdFileStream()
{
    if (fFd >= 0) ::close(fFd);
}

int64_t TIdFileStream::Read(void* buffer, int64_t count)
{
    while (true) {
        const ssize_t n = ::read(fFd, buffer, static_cast<size_t>(count));
        if (n >= 0) return n;
        // EINTR retries the read, and 0 at end of file is returned as is.
        if (errno != EINTR) RaiseFileError("Cannot read file", fPath);
    }
}

void TIdFileStream::Write(const void* buffer, int64_t count)
{
    const char* p = static_cast<const char*>(buffer);
    // write may take only part of the buffer, so the rest is retried.
    while (count > 0) {
        const ssize_t n = ::write(fFd, p, static_cast<size_t>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("Cannot write file", fPath);
        }
        p += n;
        count -= n;
    }
}

int64_t TIdFileStream::Size() const
{
    struct stat st {};
    if (::fstat(fFd, &st) != 0) return 0;
    return st.st_size;
}

int64_t TIdFileStream::Position() const { return ::lseek(fFd, 0, SEEK_CUR); }

void TIdFileStream::SetPosition(int64_t position) { ::lseek(fFd, position, SEEK_SET); }

void TIdFileStream::Commit()
{
    if (::fsync(fFd) != 0) RaiseFileError("Cannot write file", fPath);
}

// ---- stdio ----------------------------------------------------------------

int64_t TIdStdioStream::Read(void*, int64_t) { return 0; }

void TIdStdioStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0) return;
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), fFile) != static_cast<size_t>(count))
        throw EIdStreamError("Cannot write the output.");
    fWritten += count;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    // Directories and other entries that are not regular files count as not existing.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string SysErrorMessage(int error)
{
    // A C locale made once gives English messages whatever the process locale is; failing that, a
    // generic text with the number is returned.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (cLocale == locale_t(0)) return "System error " + std::to_string(error);
    return ::strerror_l(error, cLocale);
}
