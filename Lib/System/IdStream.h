#pragma once
// Byte streams: the source of attachments and encoders, the destination of
// the message writer.
#include <cstdint>
#include <cstdio>
#include <string>

#include "IdException.h"
#include "IdGlobal.h"

ID_DECLARE_EXCEPTION(EIdStreamError, EIdException, "Stream error.");

class TIdStream {
public:
    virtual ~TIdStream() = default;
    // Reads up to `count` bytes; returns how many were read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes all `count` bytes or raises EIdStreamError.
    virtual void Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Size() const = 0;
    virtual int64_t Position() const = 0;
    virtual void SetPosition(int64_t position) = 0;

    int64_t Remaining() const { return Size() - Position(); }
    void WriteBytes(const TIdBytes& bytes) { Write(bytes.data(), static_cast<int64_t>(bytes.size())); }
    void WriteString(const std::string& text) { Write(text.data(), static_cast<int64_t>(text.size())); }
    // Reads until `count` bytes are in or the stream ends (count < 0: all).
    TIdBytes ReadBytes(int64_t count = -1);
    // Copies `count` bytes (count <= 0: the rest) from `source`.
    int64_t CopyFrom(TIdStream& source, int64_t count = 0);
};

class TIdMemoryStream : public TIdStream {
public:
    TIdMemoryStream() = default;
    explicit TIdMemoryStream(TIdBytes data) : fData(std::move(data)) {}
    explicit TIdMemoryStream(const std::string& text) : fData(text.begin(), text.end()) {}

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Size() const override { return static_cast<int64_t>(fData.size()); }
    int64_t Position() const override { return fPosition; }
    void SetPosition(int64_t position) override;

    const TIdBytes& Data() const { return fData; }
    std::string DataString() const { return std::string(fData.begin(), fData.end()); }
    void Clear() { fData.clear(); fPosition = 0; }

private:
    TIdBytes fData;
    int64_t fPosition = 0;
};

enum class TIdFileMode { fmOpenRead, fmCreate, fmOpenReadWrite, fmAppend };

class TIdFileStream : public TIdStream {
public:
    // Raises EIdStreamError "Cannot open file \"<path>\". <reason>" when the
    // file cannot be opened.
    TIdFileStream(const std::string& path, TIdFileMode mode);
    ~TIdFileStream() override;
    TIdFileStream(const TIdFileStream&) = delete;
    TIdFileStream& operator=(const TIdFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Size() const override;
    int64_t Position() const override;
    void SetPosition(int64_t position) override;
    // Flushes to the operating system and to the disk; raises on failure.
    void Commit();
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
    int fFd = -1;
};

// Writes everything written to it to a stdio FILE (for example standard output).
class TIdStdioStream : public TIdStream {
public:
    explicit TIdStdioStream(std::FILE* file) : fFile(file) {}
    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Size() const override { return fWritten; }
    int64_t Position() const override { return fWritten; }
    void SetPosition(int64_t) override {}

private:
    std::FILE* fFile;
    int64_t fWritten = 0;
};

bool FileExists(const std::string& path);

// The system's text for an error number, in English whatever the process
// locale (a translated text would come in the locale's encoding, not ours).
std::string SysErrorMessage(int error);
