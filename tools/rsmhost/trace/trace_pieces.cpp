// Cutting a trace file into pieces of whole lines, and splitting a piece
// into its lines.
#include "trace_pieces.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rsmhost::trace {

// Standard input is duplicated, so the destructor can close fd_ in both cases and leave the
// process's own descriptor open.
TraceFile::TraceFile(const std::string& path, std::string& error)
    : fd_(path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (fd_ < 0) error = path + ": " + std::strerror(errno);
}

TraceFile::~TraceFile()
{
    if (fd_ >= 0) ::close(fd_);
}

// Fills the buffer behind the carried bytes until a newline arrives or the buffer is full. The
// text of the piece views its buffer, so it holds only until that piece is passed in again.
PieceSource::Got PieceSource::next(Piece& piece)
{
    char* buffer = piece.buffer.get();
    size_t held = carry_.size();
    std::memcpy(buffer, carry_.data(), held);
    carry_.clear();
    for (;;) {
        // held is less than kPieceBytes here, since a full buffer without a newline leaves as
        // Overlong. The read thus asks for at least one byte, and 0 can only mean the end of the
        // file.
        ssize_t got = ::read(fd_, buffer + held, kPieceBytes - held);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            // Puts the unfinished line back at the end of the file and on failure alike, so a
            // later call resumes without losing bytes.
            carry_.assign(buffer, held);
            return got == 0 ? Got::Quiet : Got::Failed;
        }
        bytes_ += static_cast<std::uint64_t>(got);
        const size_t end = held + static_cast<size_t>(got);
        size_t begin = 0;
        if (overlong_) {
            // Nothing is held inside an overlong line: its rest is skipped
            // up to its newline.
            const auto* newline = static_cast<const char*>(std::memchr(buffer, '\n', end));
            if (!newline) {
                held = 0;
                continue;
            }
            overlong_ = false;
            begin = static_cast<size_t>(newline - buffer) + 1;
        }
        // Looks for the last newline, so one piece takes as many whole lines as have arrived. When
        // begin equals end the search covers nothing and the loop reads on.
        const auto* last = static_cast<const char*>(::memrchr(buffer + begin, '\n', end - begin));
        if (last) {
            const size_t whole = static_cast<size_t>(last - buffer) + 1;
            // The tail is copied out because the buffer leaves with the piece.
            carry_.assign(buffer + whole, end - whole);
            piece.kind = Piece::Kind::Lines;
            piece.text = std::string_view(buffer + begin, whole - begin);
            return Got::Piece;
        }
        // Only possible with begin at 0: one line has filled the buffer. The flag makes the next
        // call skip to that line's newline.
        if (end - begin == kPieceBytes) {
            overlong_ = true;
            piece.kind = Piece::Kind::Overlong;
            piece.text = std::string_view(buffer, kPieceBytes);
            return Got::Piece;
        }
        // No line ends here yet: read on after what there is.
        if (begin > 0) std::memmove(buffer, buffer + begin, end - begin);
        held = end - begin;
    }
}

bool PieceSource::cutLine(Piece& piece)
{
    // The remains of an overlong line are not a last line, as its head has already gone out as a
    // piece.
    if (carry_.empty() || overlong_) return false;
    std::memcpy(piece.buffer.get(), carry_.data(), carry_.size());
    piece.kind = Piece::Kind::CutLine;
    piece.text = std::string_view(piece.buffer.get(), carry_.size());
    carry_.clear();
    return true;
}

// The split lines view the piece's buffer, so the piece must stay unchanged until they have been
// taken.
void splitPiece(const Piece& piece, std::vector<SplitLine>& lines)
{
    lines.clear();
    auto add = [&](std::string_view text, bool cut) {
        SplitLine& split = lines.emplace_back();
        split.text = text;
        split.cut = cut;
        if (std::optional<Line> line = parseLine(text)) {
            split.line = *line;
            split.message = readMessage(line->message);
            split.readable = true;
        }
    };
    switch (piece.kind) {
    case Piece::Kind::Overlong:
        // Never parsed, even if its head has a good prefix, so that a truncated message does not
        // reach the grouper.
        lines.push_back({Line{}, Message{}, false, false, piece.text});
        return;
    case Piece::Kind::CutLine:
        add(piece.text, true);
        return;
    case Piece::Kind::Lines:
        break;
    }
    const char* at = piece.text.data();
    const char* const end = at + piece.text.size();
    while (at < end) {
        // The result is used without a null test: a piece of kind Lines must end in a newline, as
        // next() cuts it.
        const auto* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        add(std::string_view(at, static_cast<size_t>(newline - at)), false);
        at = newline + 1;
    }
}

void takeLine(const SplitLine& split, size_t file, std::uint64_t& number, Grouper& grouper,
              const UnreadableSink& unreadable, ReadTotals& totals)
{
    // Raised first, so a counter starting at 0 numbers lines from 1. Unreadable and overlong lines
    // count as well, which keeps numbers true to the file if lines come in order.
    ++number;
    ++totals.lines;
    // A last line without its newline: the writer was interrupted, or the
    // file was copied while it was being written.
    if (split.cut) totals.cutLastLine = true;
    if (split.readable) {
        grouper.line(split.line, split.message, file, number, split.cut);
        return;
    }
    ++totals.unreadable;
    // The head is copied into a string of its own, so the sink may keep it after the buffer is
    // reused.
    if (unreadable) unreadable({file, number, std::string(split.text.substr(0, Unreadable::kShownBytes))});
}

} // namespace rsmhost::trace
