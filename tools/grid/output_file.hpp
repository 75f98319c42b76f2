// The output file, which takes its name only when it is complete. What
// happens depends on what the name is now:
// - nothing, or a regular file: the output is written under a temporary
//   name in the same directory and renamed over the name at the end, so
//   that an earlier file stays as it was until then and no half-written
//   file is ever found under the name. The new file keeps the earlier
//   one's permissions (and owner and group, where the process may set
//   them); a file made new gets those of any file the process makes.
// - a symbolic link: the same for the file it leads to (through every link
//   on the way), in that file's directory; the link stays a link.
// - anything else (a FIFO, a socket, a device), found through every link,
//   the kernel's descriptor links among them (/dev/stdout, /dev/fd/N,
//   /proc/self/fd/N, whose text is no path: 'pipe:[N]'): the node is not
//   replaced. The output is finished in a temporary file in $TMPDIR (netCDF
//   must seek), and its bytes are then copied into the node, opened for
//   writing as it is; or, for a descriptor link whose file the name cannot
//   open (a socket, a pipe without a reader), into the descriptor itself.
// The temporary file's name is ".NAME.magstation-grid-XXXXXX".
#pragma once

#include <functional>
#include <string>

namespace magstation::grid {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile() { discard(); }

    // True when the run is to stop: consulted while waiting for a FIFO's
    // reader, or for a slow one to take the bytes.
    using Stopping = std::function<bool()>;

    // Makes a new, empty temporary file for `path`, open for writing, and
    // opens a FIFO, socket or device at `path` for writing (waiting, for a
    // FIFO, until it has a reader), or takes a copy of the descriptor that
    // `path` names. False with errno set when one of these is refused, or
    // `path` is a directory (EISDIR); EINTR when stopping() ended the wait.
    bool create(const std::string& path, const Stopping& stopping);
    const std::string& path() const { return path_; }
    // The file renamed over at the end: `path` with its links followed.
    const std::string& destination() const { return destination_; }
    const std::string& temporary_path() const { return temporary_; }
    // True when the output is copied into a FIFO, socket or device at the
    // end.
    bool copied_through() const { return through_fd_ >= 0; }
    // The descriptor open on the temporary file, until close_descriptor().
    int descriptor() const { return fd_; }
    void close_descriptor();

    enum class Commit {
        Done,
        PlacingFailed,  // the permissions, the sync or the rename (errno says why)
        WritingFailed,  // the copy into the FIFO, socket or device (errno says why)
        Stopped,        // stopping() ended the copy
    };
    // Puts the finished temporary file in place: gives it its permissions,
    // writes it to the disk and renames it to the destination; or copies
    // its bytes into the FIFO or device. The temporary file is gone
    // afterwards, whatever the result.
    Commit commit(const Stopping& stopping);
    // Removes the temporary file, if any, and closes the FIFO or device.
    void discard();

private:
    bool make_temporary(const std::string& directory, const std::string& name);
    // The temporary file in $TMPDIR, and the FIFO, socket or device at
    // `path` opened for writing.
    bool create_stream(const std::string& path, bool fifo, bool socket, const Stopping& stopping);
    bool open_through(const std::string& node, bool fifo, const Stopping& stopping);
    Commit copy_through(const Stopping& stopping);

    std::string path_;
    std::string destination_;
    std::string temporary_;
    int fd_ = -1;
    int through_fd_ = -1;
    bool through_socket_ = false;
    unsigned mode_ = 0644;
    bool keep_owner_ = false;
    unsigned owner_ = 0, group_ = 0;
};

}  // namespace magstation::grid
