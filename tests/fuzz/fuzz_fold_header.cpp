// FoldHeaderText and the header list's folded writes on any bytes. The first
// byte picks the column limit and the code page (a double-byte one exercises
// the lead-byte path).
#include <cstddef>
#include <cstdint>
#include <string>

#include "IdGlobal.h"
#include "IdGlobalProtocols.h"
#include "IdHeaderList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    SetAnsiCodePage(control & 0x80 ? 932 : 1250);
    const int maxColumn = control & 0x7F;

    const std::string folded = FoldHeaderText(text, "\r\n ", "\t ,", maxColumn);
    // Folding only inserts break texts.
    if (folded.size() < text.size()) __builtin_trap();
    FoldHeaderText(text, "", " ", maxColumn);
    FoldHeaderText(text, "\"", "\"", maxColumn);

    TIdHeaderList headers;
    headers.FoldWidth = maxColumn;
    headers.Add("Existing: value");
    headers.Add(" continued");
    headers.PutValue("Existing", text);
    headers.PutValue("Other", text);
    headers.Value("existing");
    headers.PutValue("Existing", "");
    headers.SetText(text);
    for (int i = 0; i < headers.Count(); ++i) headers.ValueOfLine(i);
    RemoveHeaderParameter(text, "charset");
    SetAnsiCodePage(1250);
    return 0;
}
