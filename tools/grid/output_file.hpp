// An output file that takes the place of its name only when it is complete:
// it is written under a temporary name in the same directory and renamed
// over the name at the end, so that an earlier file of that name stays as it
// was until then, and no half-written file is ever found under the name.
#pragma once

#include <string>

namespace magstation::grid {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~ReplacingFile() { discard(); }

    // Makes a new, empty temporary file beside `path`, open for writing; false
    // with errno set when the directory refuses it, or `path` is a directory.
    bool create(const std::string& path);
    const std::string& path() const { return path_; }
    const std::string& temporary_path() const { return temporary_; }
    // The descriptor open on the temporary file, until close_descriptor().
    int descriptor() const { return fd_; }
    void close_descriptor();

    // Gives the temporary file the permissions of a newly made file, writes it
    // to the disk and renames it to the path. False with errno set when one of
    // these fails; the temporary file is then removed.
    bool commit();
    // Removes the temporary file, if any.
    void discard();

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    unsigned mode_ = 0644;
};

}  // namespace magstation::grid
