#include "OneInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Locks the file; -1 when another open file holds the lock.
int LockFile(int fd)
{
    if (fd < 0) return -1;
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

TOneInstance::TOneInstance(const std::string& programFolder, const std::string& executablePath)
{
    // Close-on-exec: a program that we start (a browser, a mail program) must
    // not inherit the lock and outlive us with it.
    const std::string lockPath = programFolder + "/" + LockFileName;
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fd = ::open(executablePath.c_str(), O_RDONLY | O_CLOEXEC);
    fFd = LockFile(fd);
}

TOneInstance::~TOneInstance()
{
    if (fFd >= 0) ::close(fFd);
}
