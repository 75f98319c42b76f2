// A whole run: see run.hpp.
#include "tools/grid/run.hpp"

#include "tools/grid/interrupts.hpp"
#include "tools/grid/metadata.hpp"
#include "tools/grid/netcdf_writer.hpp"
#include "tools/grid/output_file.hpp"
#include "tools/grid/pipeline.hpp"
#include "tools/grid/progress.hpp"
#include "tools/grid/report.hpp"
#include "tools/grid/xyz_writer.hpp"

#include "magstation/text.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>

namespace magstation::grid {

namespace {

// The run's progress, and whether it is to stop.
class Watcher final : public RunObserver {
public:
    Watcher(Progress& progress, std::uint64_t columns) : progress_(progress), columns_(columns) {}

    // Asks the same question as the stopping function in write_grid, so a caught signal ends the
    // computation, a wait for a FIFO's reader and the final copy alike.
    bool stopping() override { return InterruptWatch::caught() != 0; }
    void written(const Tile& tile) override {
        points_done_ += tile.points();
        // A row counts as done only when a tile reaches its last column. A row of 40000 columns
        // exceeds the 32768 points of a tile, so its first piece adds points but leaves rows_done_
        // alone. Assigning rather than adding relies on tiles arriving in number order.
        if (tile.first_column + tile.columns == columns_) rows_done_ = tile.first_row + tile.rows;
        progress_.update(rows_done_, points_done_);
    }

private:
    Progress& progress_;
    std::uint64_t columns_;
    std::uint64_t rows_done_ = 0, points_done_ = 0;
};

// The string's end comes from what format_shortest returns, so the buffer needs no terminating
// zero.
std::string number_text(Real value) {
    char text[NUMBER_TEXT_MAX];
    return std::string(text, format_shortest(value, text));
}

void report_faults(int error_fd, const Faults& faults, std::uint64_t points) {
    std::string text =
        std::to_string(faults.count) + " of " + std::to_string(points) + " points faulted and hold the fill value";
    if (faults.first_known) {
        if (faults.fh_only) text += " (in fh alone where the fault came in forming fh)";
        text += "; the first at lat " + number_text(faults.latitude) + " lon " + number_text(faults.longitude) + ": " +
                std::string(faults.fault.code()) + " " + std::string(faults.fault.text());
    }
    tools::report(TOOL_NAME, error_fd, text);
}

// Trouble means the message has already been written, so run() adds none. Interrupted comes back
// silent, and run() words it and delivers the signal.
enum class Ending { Done, Trouble, Interrupted };

// After the netCDF library has failed on a file it can no longer close it
// (netCDF 4.9.0 crashes in closing a file whose write failed, whether asked
// to or at the process's exit). So the temporary file is removed by its name
// and the process ends at once, without exit handlers.
[[noreturn]] void end_after_library_failure(OutputFile& file, int error_fd, const std::string& message) {
    // _Exit runs no destructors, so ~OutputFile would not remove the temporary file.
    file.discard();
    tools::report(TOOL_NAME, error_fd, message);
    std::_Exit(exit_code(Status::Trouble));
}

Ending write_grid(const Options& options, int error_fd, Faults& faults) {
    const Grid grid{options.latitudes, options.longitudes, options.altitude_km, options.quantities};
    const Tiling tiling(grid.latitudes.size(), grid.longitudes.size());
    const bool to_file = !options.output.empty();
    const std::string shown = to_file ? "'" + options.output + "'" : "standard output";

    const OutputFile::Stopping stopping = [] { return InterruptWatch::caught() != 0; };
    OutputFile file;
    if (to_file && !file.create(options.output, stopping)) {
        // Asked before errno is reported, because a signal that ends the wait for a FIFO's reader
        // also makes create() return false, with EINTR.
        if (InterruptWatch::caught() != 0) return Ending::Interrupted;
        tools::report_trouble(TOOL_NAME, error_fd, "cannot create " + shown, errno);
        return Ending::Trouble;
    }
    NetcdfWriter netcdf;
    // Also marks the format from here on: empty means netCDF, whose failures must end the process
    // at once.
    std::optional<XyzWriter> xyz;
    TileWriter* writer = nullptr;
    if (options.format == Format::NetCdf) {
        // The netCDF writer is given the path, not this descriptor.
        file.close_descriptor();
        const FileTexts texts = file_texts(options.command_line, options.altitude_km, std::time(nullptr));
        if (!netcdf.create(file.temporary_path(), grid, tiling, options.deflate, texts))
            end_after_library_failure(file, error_fd, shown + ": " + netcdf.error());
        writer = &netcdf;
    } else {
        // Text output carries the first quantity alone, so the list must not be empty.
        xyz.emplace(to_file ? file.descriptor() : STDOUT_FILENO, *grid.quantities.front());
        writer = &*xyz;
    }

    // 181 latitudes and 361 longitudes make 181 rows and 65341 points.
    Progress progress(error_fd, grid.latitudes.size(), grid.latitudes.size() * grid.longitudes.size());
    Watcher watcher(progress, grid.longitudes.size());
    const int jobs = options.jobs > 0 ? options.jobs : default_jobs();
    const TilesEnd end = compute_tiles(grid, tiling, jobs, *writer, watcher, faults);
    // Clears the bar before any message below is written to the same descriptor.
    progress.finish();
    // The early returns leave the temporary file to ~OutputFile.
    if (end == TilesEnd::Stopped) return Ending::Interrupted;
    if (end == TilesEnd::WriteFailed) {
        if (!xyz) end_after_library_failure(file, error_fd, shown + ": " + netcdf.error());
        // A pipe whose reader went away: SIGPIPE came with the EPIPE.
        if (InterruptWatch::caught() != 0) return Ending::Interrupted;
        tools::report_trouble(TOOL_NAME, error_fd, "write error on " + shown, xyz->error());
        return Ending::Trouble;
    }
    // Must come before commit(), which puts the file in place as it then stands.
    if (!xyz && !netcdf.close()) end_after_library_failure(file, error_fd, shown + ": " + netcdf.error());
    if (InterruptWatch::caught() != 0) return Ending::Interrupted;
    if (!to_file) return Ending::Done;
    const OutputFile::Commit placed = file.commit(stopping);
    // Saved at once, since the calls and string building that follow may change errno.
    const int error = errno;
    // A signal explains a failed commit better than errno does. After a successful one the output
    // is in place, so the run counts as done.
    if (placed != OutputFile::Commit::Done && InterruptWatch::caught() != 0) return Ending::Interrupted;
    switch (placed) {
        case OutputFile::Commit::Done: return Ending::Done;
        case OutputFile::Commit::Stopped: return Ending::Interrupted;
        case OutputFile::Commit::WritingFailed:
            tools::report_trouble(TOOL_NAME, error_fd, "write error on " + shown, error);
            return Ending::Trouble;
        case OutputFile::Commit::PlacingFailed: break;
    }
    tools::report_trouble(TOOL_NAME, error_fd, "cannot put the output in place as " + shown, error);
    return Ending::Trouble;
}

}  // namespace

Status run(const Options& options, int error_fd) {
    // Outlives write_grid, whose stopping checks read what it caught.
    InterruptWatch watch;
    Faults faults;
    // Stays Trouble when bad_alloc leaves write_grid before it returns.
    Ending ending = Ending::Trouble;
    try {
        ending = write_grid(options, error_fd, faults);
    } catch (const std::bad_alloc&) {
        tools::report(TOOL_NAME, error_fd, "out of memory");
    }
    if (ending == Ending::Interrupted) {
        // A reader that went away ends the run as it ends any writer into a
        // pipe: by SIGPIPE, without a word.
        if (InterruptWatch::caught() != SIGPIPE)
            tools::report(
                TOOL_NAME, error_fd,
                options.output.empty() ? "interrupted" : "interrupted; '" + options.output + "' was not written");
        // By now write_grid's locals are gone and the temporary file with them, so the signal may
        // end the process here.
        watch.deliver_caught();
        return Status::Trouble;
    }
    if (ending == Ending::Trouble) return Status::Trouble;
    if (faults.count == 0) return Status::Ok;
    // Reached only once the output is complete; faulted points change the exit status, not the
    // file's placing.
    report_faults(error_fd, faults, options.latitudes.size() * options.longitudes.size());
    return Status::PointsFaulted;
}

}  // namespace magstation::grid
