// Writing an item's Text with any bytes, reading it back, and the
// Domain/User accessors on what the parser left.
#include <cstddef>
#include <cstdint>
#include <string>

#include "IdEMailAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TIdEMailAddressItem item;
    item.SetText(text);
    const std::string back = item.Text();
    if (item.Name.empty() && item.Address.empty() && !back.empty()) __builtin_trap();
    const std::string domain = item.Domain();
    const std::string user = item.User();
    if (!domain.empty() && item.Address.size() != user.size() + 1 + domain.size()) __builtin_trap();
    item.SetUser(user);
    item.SetDomain(domain);
    item.Text();
    return 0;
}
