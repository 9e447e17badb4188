#pragma once
// The window's state files: plain windows-1250 text without a byte-order
// mark, in three forms.
//   list file   one entry per line, every line ending with CR LF; read back
//               split at CR LF, lone CR or lone LF.
//   field file  the field's bytes, nothing added; read back split into lines
//               as a list file and joined with CR LF.
//   body file   the body's bytes, nothing added; read back with every lone
//               CR or LF turned into CR LF.
// Paths are native file-system paths. Writing is all or nothing: the bytes go
// to a temporary file in the same folder, which then replaces the old file.
// Failures raise EIdStreamError with the platform's reason.
#include <string>

#include "IdStringList.h"

// The whole file's bytes.
std::string ReadFileBytes(const std::string& path);
// Writes the bytes as the file's whole new content, or leaves the old file
// as it was.
void WriteFileBytes(const std::string& path, const std::string& bytes);

std::string ReadStateText(const std::string& path);
void WriteStateText(const std::string& path, const std::string& text);

void ReadListFile(const std::string& path, TStringList& lines);
void WriteListFile(const std::string& path, const TStringList& lines);

std::string ReadBodyFile(const std::string& path);
void WriteBodyFile(const std::string& path, const std::string& body);

// The text with every lone CR and lone LF turned into CR LF.
std::string NormalizeLineBreaks(const std::string& text);
// The lines joined with CR LF between them and none after the last.
std::string JoinLines(const TStringList& lines);
