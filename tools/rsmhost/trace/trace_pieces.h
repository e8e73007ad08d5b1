// A trace file cut into pieces of whole lines, for the two ways of reading
// it (one line after another, or pieces on several threads at once), and
// what becomes of one line.  A piece is one buffer's worth: the line cut at
// the buffer's end is carried into the next piece; a line that fills the
// whole buffer is no line the library writes, and comes as a piece of its
// own that holds its head, its rest skipped.
#pragma once

#include "trace_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rsmhost::trace {

inline constexpr size_t kPieceBytes = 1 << 20;

// A trace file open for reading; "-" is standard input, as for other tools
// that read files.  fd() is negative, with error set, when it cannot be
// opened.
class TraceFile {
  public:
    TraceFile(const std::string& path, std::string& error);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

struct Piece {
    enum class Kind : std::uint8_t {
        Lines,    // whole lines, each with its newline
        CutLine,  // the file's last line, which has no newline
        Overlong, // the head of a line longer than the buffer
    };
    std::unique_ptr<char[]> buffer{new char[kPieceBytes]};
    Kind kind = Kind::Lines;
    std::string_view text; // inside buffer
};

class PieceSource {
  public:
    explicit PieceSource(int fd) : fd_(fd) {}

    enum class Got : std::uint8_t { Piece, Quiet, Failed };
    // The next piece; Quiet at the end of the file (what is carried stays
    // for a later call, should the file grow); Failed with errno set.
    Got next(Piece& piece);
    // At the end: the last line that has no newline, if there is one.
    bool cutLine(Piece& piece);

    std::uint64_t bytes() const { return bytes_; }

  private:
    int fd_;
    std::string carry_;     // an unfinished line, for the next piece
    bool overlong_ = false; // inside a line longer than the buffer
    std::uint64_t bytes_ = 0;
};

// A line split from its piece: readable with its fields, or not.
struct SplitLine {
    Line line;
    Message message; // of a readable line
    bool readable = false;
    bool cut = false;
    std::string_view text; // the whole line, for an unreadable one
};

// The lines of a piece, in order.
void splitPiece(const Piece& piece, std::vector<SplitLine>& lines);

// Hands one line on: to the grouper when readable, to unreadable when not;
// counted in totals, numbered in its file.
void takeLine(const SplitLine& split, size_t file, std::uint64_t& number, Grouper& grouper,
              const UnreadableSink& unreadable, ReadTotals& totals);

} // namespace rsmhost::trace
