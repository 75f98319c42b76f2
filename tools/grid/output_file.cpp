// The output file: see output_file.hpp.
#include "tools/grid/output_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace magstation::grid {

namespace {

// The longest file name the usual file systems take.
constexpr std::size_t NAME_MAX_BYTES = 255;
constexpr char TEMPORARY_SUFFIX[] = ".magstation-grid-XXXXXX";
// Links followed before giving up, as the kernel does (ELOOP).
constexpr int MAX_LINKS = 40;
// How often a wait for a FIFO's reader, or for room in it, looks at stopping().
constexpr int WAIT_MS = 50;
constexpr std::size_t COPY_BYTES = 1 << 20;

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool read_link(const std::string& path, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Follows the symbolic links at the end of `path` (each relative one from
// the directory that holds it) to what they lead to; `found` is its status,
// and `exists` false when nothing is there (a link to a file yet to be made).
bool follow_links(std::string& path, struct stat& found, bool& exists) {
    for (int links = 0;; ++links) {
        if (::lstat(path.c_str(), &found) != 0) {
            if (errno != ENOENT) return false;
            exists = false;
            return true;
        }
        if (!S_ISLNK(found.st_mode)) {
            exists = true;
            return true;
        }
        if (links == MAX_LINKS) {
            errno = ELOOP;
            return false;
        }
        std::string target;
        if (!read_link(path, target)) return false;
        path = !target.empty() && target.front() == '/' ? target : directory_of(path) + "/" + target;
    }
}

// The descriptor that `path` names when it is one of this process's
// descriptor links (/dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N,
// /proc/thread-self/fd/N), else -1.
int descriptor_named(const std::string& path) {
    const std::string name = name_of(path);
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
    char* real = ::realpath(directory_of(path).c_str(), nullptr);
    if (real == nullptr) return -1;
    const std::string folder(real);
    std::free(real);
    const std::string own = "/proc/" + std::to_string(::getpid());
    const std::string task = own + "/task/";
    bool ours = folder == own + "/fd";
    if (!ours && folder.size() > task.size() + 3 && folder.compare(0, task.size(), task) == 0 &&
        folder.compare(folder.size() - 3, 3, "/fd") == 0) {
        const std::string thread = folder.substr(task.size(), folder.size() - 3 - task.size());
        ours = thread.find_first_not_of("0123456789") == std::string::npos;
    }
    return ours ? std::stoi(name) : -1;
}

// The links on the way to a FIFO, socket or device at `path`: `name`, the
// last name on the way that names something (a descriptor's link leads to
// a text such as 'pipe:[N]', which names nothing), and `descriptor`, the
// first descriptor link on the way (/dev/stdout leads to /proc/self/fd/1),
// or -1.
void stream_names(const std::string& path, std::string& name, int& descriptor) {
    name = path;
    descriptor = -1;
    for (int links = 0; links < MAX_LINKS; ++links) {
        if (descriptor < 0) descriptor = descriptor_named(name);
        struct stat found {};
        std::string target;
        if (::lstat(name.c_str(), &found) != 0 || !S_ISLNK(found.st_mode) || !read_link(name, target)) return;
        std::string next = !target.empty() && target.front() == '/' ? target : directory_of(name) + "/" + target;
        if (::lstat(next.c_str(), &found) != 0) return;
        name = std::move(next);
    }
}

// The permissions a file made now gets. The umask can only be read by
// setting it, which is safe while the process has one thread.
unsigned new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

// Gives the file the owner and group it replaces, as far as the process may:
// one that is not root may give its own files only a group of its own.
bool set_owner(int fd, unsigned owner, unsigned group) {
    if (::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0) return true;
    if (errno != EPERM) return false;
    if (::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0 || errno == EPERM) return true;
    return false;
}

}  // namespace

bool OutputFile::make_temporary(const std::string& directory, const std::string& name) {
    // A long name is cut so that the temporary one is still a name.
    const std::size_t room = NAME_MAX_BYTES - 1 - (sizeof TEMPORARY_SUFFIX - 1);
    std::string pattern = directory + "/." + name.substr(0, room) + TEMPORARY_SUFFIX;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return false;
    temporary_.assign(buffer.data());
    fd_ = fd;
    return true;
}

bool OutputFile::open_through(const std::string& node, bool fifo, const Stopping& stopping) {
    // Opened as it is, neither made nor emptied. Without O_NONBLOCK the open
    // of a FIFO would wait for a reader beyond the reach of the signals
    // (they restart it): here a FIFO without a reader is tried again until
    // it has one or the run is to stop.
    for (;;) {
        const int fd = ::open(node.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            through_fd_ = fd;
            return true;
        }
        if (errno != EINTR && !(fifo && errno == ENXIO)) return false;
        if (stopping && stopping()) {
            errno = EINTR;
            return false;
        }
        (void)::poll(nullptr, 0, WAIT_MS);
    }
}

bool OutputFile::create_stream(const std::string& path, bool fifo, bool socket, const Stopping& stopping) {
    std::string name;
    int descriptor = -1;
    stream_names(path, name, descriptor);
    const char* folder = std::getenv("TMPDIR");
    if (!make_temporary(folder != nullptr && *folder != '\0' ? folder : "/tmp", name_of(name))) return false;
    // A descriptor's pipe is opened by its name as a FIFO is, but not
    // waited for: without a reader now it never gets one.
    if (!open_through(path, fifo && descriptor < 0, stopping)) {
        int error = errno;
        // What the name cannot open (a socket, a pipe without a reader) is
        // written through the descriptor itself, if it is open for writing.
        if (descriptor >= 0 && error != EINTR) {
            const int flags = ::fcntl(descriptor, F_GETFL);
            if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
                through_fd_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
                if (through_fd_ < 0) error = errno;
            }
        }
        if (through_fd_ < 0) {
            discard();
            errno = error;
            return false;
        }
    }
    through_socket_ = socket;
    destination_ = name;
    return true;
}

bool OutputFile::create(const std::string& path, const Stopping& stopping) {
    discard();
    // What the name leads to, through every link, the descriptor links of
    // /dev/stdout and /dev/fd/N among them.
    struct stat node {};
    const bool stream = ::stat(path.c_str(), &node) == 0 && !S_ISREG(node.st_mode) && !S_ISDIR(node.st_mode);
    std::string target = path;
    struct stat existing {};
    bool exists = false;
    if (stream) {
        if (!create_stream(path, S_ISFIFO(node.st_mode), S_ISSOCK(node.st_mode), stopping)) return false;
    } else if (!follow_links(target, existing, exists)) {
        return false;
    } else if (exists && S_ISDIR(existing.st_mode)) {
        // A directory of that name would refuse the rename only at the end.
        errno = EISDIR;
        return false;
    } else if (exists && !S_ISREG(existing.st_mode)) {
        if (!create_stream(target, S_ISFIFO(existing.st_mode), S_ISSOCK(existing.st_mode), stopping)) return false;
    } else {
        keep_owner_ = exists;
        if (exists) {
            mode_ = static_cast<unsigned>(existing.st_mode) & 07777u;
            owner_ = static_cast<unsigned>(existing.st_uid);
            group_ = static_cast<unsigned>(existing.st_gid);
        } else {
            mode_ = new_file_mode();
        }
        if (!make_temporary(directory_of(target), name_of(target))) return false;
        destination_ = target;
    }
    path_ = path;
    return true;
}

void OutputFile::close_descriptor() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

OutputFile::Commit OutputFile::commit(const Stopping& stopping) {
    if (copied_through()) return copy_through(stopping);
    const bool reopened = fd_ < 0;
    const int fd = reopened ? ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC) : fd_;
    int error = 0;
    // The owner first: a change of owner clears the set-user-ID bits.
    if (fd < 0 || (keep_owner_ && !set_owner(fd, owner_, group_)) || ::fchmod(fd, static_cast<mode_t>(mode_)) != 0 ||
        ::fsync(fd) != 0)
        error = errno;
    if (reopened && fd >= 0) ::close(fd);
    close_descriptor();
    if (error == 0 && ::rename(temporary_.c_str(), destination_.c_str()) != 0) error = errno;
    if (error != 0) {
        discard();
        errno = error;
        return Commit::PlacingFailed;
    }
    temporary_.clear();
    return Commit::Done;
}

OutputFile::Commit OutputFile::copy_through(const Stopping& stopping) {
    int in = fd_;
    fd_ = -1;
    if (in >= 0 ? ::lseek(in, 0, SEEK_SET) != 0 : (in = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        const int error = errno;
        if (in >= 0) ::close(in);
        discard();
        errno = error;
        return Commit::PlacingFailed;
    }
    // Open, the file needs its name no more: a run killed in the copy
    // leaves nothing behind.
    ::unlink(temporary_.c_str());
    temporary_.clear();
    Commit result = Commit::Done;
    int error = 0;
    const std::unique_ptr<char[]> buffer(new char[COPY_BYTES]);
    while (result == Commit::Done) {
        if (stopping && stopping()) {
            result = Commit::Stopped;
            break;
        }
        const ssize_t got = ::read(in, buffer.get(), COPY_BYTES);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            result = Commit::PlacingFailed;
            break;
        }
        if (got == 0) break;
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const char* bytes = buffer.get() + done;
            const std::size_t size = static_cast<std::size_t>(got) - done;
            // A socket's descriptor is shared, and keeps its flags: each
            // send alone does not wait.
            const ssize_t put =
                through_socket_ ? ::send(through_fd_, bytes, size, MSG_DONTWAIT) : ::write(through_fd_, bytes, size);
            if (put > 0) {
                done += static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (stopping && stopping()) {
                    result = Commit::Stopped;
                    break;
                }
                pollfd room{through_fd_, POLLOUT, 0};
                (void)::poll(&room, 1, WAIT_MS);
                continue;
            }
            // A device that takes nothing and says nothing is full.
            error = put == 0 ? ENOSPC : errno;
            result = Commit::WritingFailed;
            break;
        }
    }
    ::close(in);
    const int node = through_fd_;
    through_fd_ = -1;
    if (::close(node) != 0 && result == Commit::Done && errno != EINTR) {
        error = errno;
        result = Commit::WritingFailed;
    }
    errno = error;
    return result;
}

void OutputFile::discard() {
    close_descriptor();
    if (through_fd_ >= 0) ::close(through_fd_);
    through_fd_ = -1;
    through_socket_ = false;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace magstation::grid
