// The streaming read of trace files: one piece of whole lines after
// another, each line handed on before the next piece is read.
#include "trace_reader.h"

#include "trace_pieces.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <optional>

namespace rsmhost::trace {

bool readTrace(const std::string& path, size_t file, Grouper& grouper, const UnreadableSink& unreadable,
               ReadTotals& totals, std::string& error, const std::function<bool()>& follow)
{
    TraceFile in(path, error);
    if (in.fd() < 0) return false;
    PieceSource source(in.fd());
    Piece piece;
    std::vector<SplitLine> lines;
    std::uint64_t number = 0;
    // The totals add up over all files read, while the source counts only its own bytes.
    const std::uint64_t bytesBefore = totals.bytes;
    // Unlike the counters, this flag speaks of one file, so each read starts it afresh.
    totals.cutLastLine = false;
    std::optional<std::chrono::steady_clock::time_point> quietSince; // following: since the file stopped growing
    bool flushedWhileQuiet = false;
    // Shared by the loop and the cut last line; number runs on across pieces, so line numbers
    // count from the file's start.
    auto takePiece = [&] {
        splitPiece(piece, lines);
        for (const SplitLine& line : lines)
            takeLine(line, file, number, grouper, unreadable, totals);
    };

    for (;;) {
        PieceSource::Got got = source.next(piece);
        totals.bytes = bytesBefore + source.bytes();
        if (got == PieceSource::Got::Failed) {
            error = path + ": " + std::strerror(errno);
            // Calls gathered before the failure are still ended and handed on.
            grouper.flush();
            return false;
        }
        if (got == PieceSource::Got::Quiet) {
            if (!follow) break;
            auto now = std::chrono::steady_clock::now();
            if (!quietSince) quietSince = now;
            // One flush per quiet spell: the flag keeps later rounds from flushing again until a
            // new piece resets both it and the clock.
            if (!flushedWhileQuiet && now - *quietSince >= std::chrono::seconds(1)) {
                grouper.flush();
                flushedWhileQuiet = true;
            }
            // A false answer leaves the loop by the same way as a plain end of file, so the cut
            // line and the last flush below still happen.
            if (!follow()) break;
            continue;
        }
        quietSince.reset();
        flushedWhileQuiet = false;
        takePiece();
    }
    // What follows the last line break is no whole line, so the loop never gets it; it is taken
    // here, before the flush, so that it can still belong to an open call.
    if (source.cutLine(piece)) takePiece();
    grouper.flush();
    return true;
}

} // namespace rsmhost::trace
