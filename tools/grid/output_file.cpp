// An output file that replaces its name when complete: see output_file.hpp.
#include "tools/grid/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace magstation::grid {

bool ReplacingFile::create(const std::string& path) {
    discard();
    // A directory of that name would refuse the rename only at the end.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // The permissions a file made now gets; umask can only be read by
    // setting it, which is safe while the process has one thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666u & ~static_cast<unsigned>(mask);
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".tmp-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    path_ = path;
    temporary_.assign(name.data());
    fd_ = fd;
    return true;
}

void ReplacingFile::close_descriptor() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ReplacingFile::commit() {
    const bool reopened = fd_ < 0;
    const int fd = reopened ? ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC) : fd_;
    int error = 0;
    if (fd < 0 || ::fchmod(fd, static_cast<mode_t>(mode_)) != 0 || ::fsync(fd) != 0) error = errno;
    if (reopened && fd >= 0) ::close(fd);
    close_descriptor();
    if (error == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0) error = errno;
    if (error != 0) {
        discard();
        errno = error;
        return false;
    }
    temporary_.clear();
    return true;
}

void ReplacingFile::discard() {
    close_descriptor();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace magstation::grid
