/*
 * Reads and writes the program's state files as raw bytes. Each write goes to "<path>.tmp", is
 * committed, renamed over the target and followed by a sync of the folder, so a failed save leaves
 * the old file as it was. Stream errors are rethrown with the raw path (or the temporary name)
 * replaced by the path as converted for messages. List files go through TStringList's SetText and
 * Text, and the body file gets its line breaks turned into CR LF on reading.
 */
#include "StateFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QFile>

#include "AnsiText.h"
#include "IdStream.h"

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // An empty `from` would match at every position without moving on, so the text is returned
    // unchanged.
    if (from.empty()) return text;
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again; "a" to "aa" in "ab" gives "aab".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // A bare file name lies in the current folder; "/x" gives "/", and "a/b/c" gives "a/b".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Messages are ANSI text; paths are native (UTF-8) file names.
std::string PathForMessage(const std::string& path) { return AnsiText::ForMessage(QFile::decodeName(path.c_str())); }

// Makes the rename itself durable; a folder that cannot be synced is no
// failure of the save.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string ReadFileBytes(const std::string& path)
{
    try {
        TIdFileStream stream(path, TIdFileMode::fmOpenRead);
        const TIdBytes bytes = stream.ReadBytes();
        return std::string(bytes.begin(), bytes.end());
    } catch (const EIdStreamError& e) {
        throw EIdStreamError(ReplaceAll(e.Message(), path, PathForMessage(path)));
    }
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    // The temporary file sits in the target's folder, so the rename below stays on one file system
    // and swaps the file in one step.
    const std::string temp = path + ".tmp";
    try {
        TIdFileStream stream(temp, TIdFileMode::fmCreate);
        stream.WriteString(bytes);
        stream.Commit();
    } catch (const EIdStreamError& e) {
        ::unlink(temp.c_str());
        // The user knows the file, not our temporary name for it.
        throw EIdStreamError(ReplaceAll(e.Message(), temp, PathForMessage(path)));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // errno is saved before unlink can change it.
        const int error = errno;
        ::unlink(temp.c_str());
        throw EIdStreamError("Cannot create file \"" + PathForMessage(path) + "\". " + SysErrorMessage(error));
    }
    SyncFolder(FolderOf(path));
}

std::string ReadStateText(const std::string& path)
{
    TStringList lines;
    ReadListFile(path, lines);
    return JoinLines(lines);
}

void WriteStateText(const std::string& path, const std::string& text) { WriteFileBytes(path, text); }

void ReadListFile(const std::string& path, TStringList& lines) { lines.SetText(ReadFileBytes(path)); }

void WriteListFile(const std::string& path, const TStringList& lines) { WriteFileBytes(path, lines.Text()); }

std::string ReadBodyFile(const std::string& path) { return NormalizeLineBreaks(ReadFileBytes(path)); }

void WriteBodyFile(const std::string& path, const std::string& body) { WriteFileBytes(path, body); }

std::string NormalizeLineBreaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // A CR LF pair is copied once, and a lone CR or LF becomes CR LF; "a\rb\nc\r\n" gives
            // "a\r\nb\r\nc\r\n".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string JoinLines(const TStringList& lines)
{
    std::string out;
    for (int i = 0; i < lines.Count(); ++i) {
        // Breaks go only between lines: one line gets no break, and an empty list gives an empty
        // string.
        if (i > 0) out += "\r\n";
        out += lines[i];
    }
    return out;
}
