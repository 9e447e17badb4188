/*
 * Keeps a stack of open boundaries, each paired with the part index that opened it. Fresh boundary
 * strings come from a shared 64-bit Mersenne Twister or, when one is set, from an injected
 * generator behind the same lock.
 */
#include "IdMIMEBoundary.h"

#include <chrono>
#include <mutex>
#include <random>

#include "IdException.h"

void TIdMIMEBoundary::PushBoundary(const std::string& ABoundary, int AParentPart)
{
    fEntries.emplace_back(ABoundary, AParentPart);
}

void TIdMIMEBoundary::PopBoundary()
{
    if (fEntries.empty()) throw EIdException("List index out of bounds (0)");
    fEntries.pop_back();
}

std::string TIdMIMEBoundary::CurrentBoundary() const { return fEntries.empty() ? std::string() : fEntries.back().first; }

int TIdMIMEBoundary::CurrentParentPart() const { return fEntries.empty() ? -1 : fEntries.back().second; }

namespace {
std::mutex gBoundaryLock;
std::function<std::string()> gBoundaryGenerator;
}  // namespace

void TIdMIMEBoundaryStrings::SetBoundaryGenerator(std::function<std::string()> AGenerator)
{
    std::lock_guard<std::mutex> guard(gBoundaryLock);
    gBoundaryGenerator = std::move(AGenerator);
}

std::string TIdMIMEBoundaryStrings::NewBoundaryString()
{
    // Seeded once, on the first call, from a random_device value shifted into the high 32 bits and
    // XORed with the clock's tick count.
    static std::mt19937_64 generator = [] {
        std::random_device device;
        const auto clock = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
        return std::mt19937_64((static_cast<uint64_t>(device()) << 32) ^ clock);
    }();
    std::uniform_real_distribution<double> random(0.0, 1.0);

    std::lock_guard<std::mutex> guard(gBoundaryLock);
    if (gBoundaryGenerator) return gBoundaryGenerator();
    constexpr int kLength = 34;
    std::string result(kLength, '0');
    for (char& c : result) {
        // A draw r in [0, 1) maps to 1..62: r = 0 gives 1, which becomes '0', and r just under 1
        // gives 62, which becomes 'z'.
        const int n = static_cast<int>(random(generator) * 61 + 1.5);  // 1 .. 62
        if (n <= 10)
            c = static_cast<char>(n + 47);  // '0' .. '9'
        else if (n <= 36)
            c = static_cast<char>(n + 54);  // 'A' .. 'Z'
        else
            c = static_cast<char>(n + 60);  // 'a' .. 'z'
    }
    // Because p lies in 1..33, "=_" goes at p-1 and p, so the last possible pair sits at indices
    // 32 and 33 of the 34.
    const int p = static_cast<int>(32 * random(generator) + 1.5);  // 1 .. 33, from 1
    result[p - 1] = '=';
    result[p] = '_';
    return result;
}
