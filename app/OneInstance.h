#pragma once
// Single instance of the program per program folder. The running copy holds
// an exclusive lock on a lock file in its folder; the operating system
// releases it when the process ends in any way, so a copy that crashed never
// blocks the next start. No new copy is let in: one that finds the lock
// taken hands nothing over and is to end at once.
#include <string>

class TOneInstance {
public:
    // The lock file's name in the program folder.
    static constexpr const char* LockFileName = "LevkarLite.lock";

    // Tries to become the running copy for `programFolder`. `executablePath`
    // is locked instead when no lock file can be made in the folder (a folder
    // without write access).
    TOneInstance(const std::string& programFolder, const std::string& executablePath);
    ~TOneInstance();
    TOneInstance(const TOneInstance&) = delete;
    TOneInstance& operator=(const TOneInstance&) = delete;

    // False when another copy holds the lock: this copy is to end.
    bool Acquired() const { return fFd >= 0; }

private:
    int fFd = -1;
};
