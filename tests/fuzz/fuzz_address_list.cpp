// SetAddressesText on any bytes, then every item read back as text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "IdEMailAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TIdEMailAddressList list;
    list.SetAddressesText(text);
    for (const auto& item : list) {
        const std::string back = item.Text();
        // Reading back and parsing again must also end.
        TIdEMailAddressItem again;
        again.SetText(back);
    }
    TIdEMailAddressList copy;
    copy.CopyContent(list);
    copy.AddItemsFrom(&copy);
    if (copy.Count() != 2 * list.Count()) __builtin_trap();
    return 0;
}
