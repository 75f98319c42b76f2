// The output statements: walking a layout, building records, fixed-point
// fields, line control and late line ends.
#include "console/channel.hpp"
#include "console/console.hpp"
#include "text/fixed_text.hpp"

#include "magstation/text.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace magstation {
namespace {

using text_detail::fixed_text;
using text_detail::FixedText;

using console_detail::write_piece;
using console_detail::write_unchecked;

constexpr std::size_t BUFFER_SIZE = RECORD_BUFFER_SIZE;

// ---- records ----

struct LineControl {
    const char* bytes;
    std::size_t count;
};

// What the line-control character of a record writes in its place.
LineControl line_control(char control, bool line_open) {
    switch (control) {
        case '0': return line_open ? LineControl{"\r\n\r\n", 4} : LineControl{"\r\n", 2};
        case '1': return {"\r\n\f\b \r", 6};
        case '+': return {"\r", 1};
        default: return line_open ? LineControl{"\r\n", 2} : LineControl{"", 0};
    }
}

constexpr std::size_t MAX_LINE_CONTROL = 6;

// Writes a record's line-control sequence and the rest of its first piece
// (`piece`, `count` bytes, the line-control character already taken off).
//
// Both are due at the same moment, so they go to standard output in one write
// request: one system call per record. The two parts are judged differently,
// though: the sequence's failures are ignored, the piece's end the statement
// (F6422, F6421), so the joined request decides nothing by itself. When it
// takes every byte, it is the two writes done at once. Otherwise it took a
// prefix (possibly empty: refused or interrupted), and writing goes on from
// exactly that byte as the two separate writes would have gone on:
// - the prefix ends inside the sequence: the rest of the sequence is written
//   unchecked, then the whole piece is written and judged on its own, so a
//   refusal of the joined request is never taken for the piece's;
// - the prefix reaches into the piece: the sequence is complete and the piece
//   partly taken; its rest is written and judged, as write_piece goes on with
//   any partly taken piece.
// A record of one character leaves no piece: its sequence alone is written,
// unchecked. An empty sequence leaves the piece to be written alone.
void write_first_piece(LineControl control, const char* piece, std::size_t count) {
    if (count == 0) {
        write_unchecked(control.bytes, control.count);
        return;
    }
    if (control.count == 0) {
        write_piece(piece, count);
        return;
    }
    char joined[MAX_LINE_CONTROL + BUFFER_SIZE];
    std::memcpy(joined, control.bytes, control.count);
    std::memcpy(joined + control.count, piece, count);
    const std::size_t total = control.count + count;
    const ssize_t written = ::write(STDOUT_FILENO, joined, total);
    const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0;
    if (taken == total) return;
    if (taken < control.count) {
        write_unchecked(control.bytes + taken, control.count - taken);
        write_piece(piece, count);
    } else {
        write_piece(piece + (taken - control.count), total - taken);
    }
}

// One output statement's record under construction. Trivially destructible:
// a failing write leaves it by a jump.
class RecordBuilder {
public:
    explicit RecordBuilder(ConsoleChannel& channel) : channel_(channel) { channel_.pos = 0; }

    void run(const char* bytes, std::size_t count) {
        if (count == 0) return;
        flush_pending_blanks();
        put(bytes, count);
    }

    void repeat(char byte, std::size_t count) {
        if (count == 0) return;
        flush_pending_blanks();
        put_repeated(byte, count);
    }

    void owe_blanks(std::size_t count) { pending_blanks_ += count; }

    // Ends the current record: an empty one gets one blank (its line-control
    // character), the buffer is written as the last piece, and the line stays
    // open for its line end.
    void end_record() {
        if (record_length_ == 0) run(" ", 1);
        write_buffer();
        channel_.pos = 0;
        channel_.line_open = true;
        channel_.no_advance = false;
        record_length_ = 0;
        pending_blanks_ = 0;
        first_piece_ = true;
    }

private:
    void flush_pending_blanks() {
        const std::size_t blanks = pending_blanks_;
        pending_blanks_ = 0;
        if (blanks > 0) put_repeated(' ', blanks);
    }

    // Room in the buffer, writing its 132 characters as a piece first when it
    // is full and another character is coming.
    std::size_t make_room() {
        if (channel_.pos == RECORD_BUFFER_SIZE) {
            write_buffer();
            channel_.pos = 0;
        }
        return BUFFER_SIZE - static_cast<std::size_t>(channel_.pos);
    }

    void put(const char* bytes, std::size_t count) {
        while (count > 0) {
            const std::size_t take = std::min(make_room(), count);
            std::memcpy(channel_.record + channel_.pos, bytes, take);
            advance(take);
            bytes += take;
            count -= take;
        }
    }

    void put_repeated(char byte, std::size_t count) {
        while (count > 0) {
            const std::size_t take = std::min(make_room(), count);
            std::memset(channel_.record + channel_.pos, byte, take);
            advance(take);
            count -= take;
        }
    }

    void advance(std::size_t count) {
        channel_.pos = static_cast<std::int16_t>(channel_.pos + static_cast<std::int16_t>(count));
        record_length_ += count;
    }

    // Writes the buffer as the record's next piece. The first piece of a
    // record begins with its line-control character, unless the previous
    // record left the line open with no advance: then it is shown as it is.
    void write_buffer() {
        const std::size_t count = static_cast<std::size_t>(channel_.pos);
        const bool first = first_piece_;
        first_piece_ = false;
        if (first && !channel_.no_advance) {
            write_first_piece(line_control(channel_.record[0], channel_.line_open), channel_.record + 1, count - 1);
        } else {
            write_piece(channel_.record, count);
        }
    }

    ConsoleChannel& channel_;
    std::size_t record_length_ = 0;
    std::size_t pending_blanks_ = 0;
    bool first_piece_ = true;
};

// Appends a value to the record as its field shows it. A text with a
// fixed-point field or a Real with a text field shows nothing.
void render(RecordBuilder& record, const EditItem& field, const OutputItem& value) {
    if (field.kind == EditKind::TextField) {
        if (value.is_text) record.run(value.text.data(), value.text.size());
        return;
    }
    if (value.is_text) return;
    const FixedText text = fixed_text(value.real, field.decimals);
    const FixedFieldLayout shape = fixed_field_layout(value.real, text.length(), field.width);
    record.owe_blanks(shape.blanks);
    if (text.marker != nullptr) {
        record.run(text.marker, shape.shown);  // a marker may be cut
    } else if (shape.shown != 0) {
        text.emit(record);  // the whole text; none of it under asterisks
    }
    record.repeat(shape.fill, shape.filled);
}

ConsoleChannel& output_channel() {
    if (console_detail::console().output == nullptr) open_console();
    return *console_detail::console().output;
}

bool is_field(const EditItem& item) { return item.kind == EditKind::TextField || item.kind == EditKind::FixedField; }

}  // namespace

void write_formatted(const FormatSpec& layout, std::span<const OutputItem> items) {
    const std::span<const EditItem> layout_items = layout.items;
    const std::size_t end = layout_items.size();
    const std::size_t restart =
        static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(layout.restart_index, 0, static_cast<std::ptrdiff_t>(end)));
    // Values left over when the layout has no field at or after the restart
    // position are dropped rather than walked forever.
    const bool restart_serves =
        std::any_of(layout_items.begin() + static_cast<std::ptrdiff_t>(restart), layout_items.end(), is_field);

    RecordBuilder record(output_channel());
    std::size_t next = 0;  // the next item of the layout to walk
    const EditItem* field = nullptr;
    int uses_left = 0;
    for (const OutputItem& value : items) {
        while (uses_left == 0) {
            if (next == end) {
                record.end_record();
                if (!restart_serves) return;
                next = restart;
                continue;
            }
            const EditItem& item = layout_items[next++];
            if (item.kind == EditKind::RecordBreak) {
                record.end_record();
            } else if (is_field(item)) {
                field = &item;
                uses_left = std::max(item.repeat, 1);
            }
        }
        --uses_left;
        render(record, *field, value);
    }

    // After the last value, a field with uses left ends the walk; otherwise it
    // goes on to the next field or the end of the layout, without restarting.
    bool no_advance = false;
    if (uses_left == 0) {
        for (; next < end && !is_field(layout_items[next]); ++next) {
            if (layout_items[next].kind == EditKind::RecordBreak) record.end_record();
            if (layout_items[next].kind == EditKind::NoAdvance) no_advance = true;
        }
    }
    record.end_record();
    if (no_advance) output_channel().no_advance = true;
}

void write_list() {
    RecordBuilder record(output_channel());
    record.end_record();
}

}  // namespace magstation
