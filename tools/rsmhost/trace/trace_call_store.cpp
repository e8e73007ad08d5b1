/*
 * Packs calls into binary records in a string buffer, writes that buffer to a temporary file each
 * time it reaches its limit, and later decodes the records in the order they were added. Each
 * record starts with its length, so a reader can tell a whole record from one cut by the end of a
 * piece. The writing and decoding sides must name the same fields in the same order and with the
 * same widths, as nothing in a record labels them. A failed spill marks the store unusable for
 * good, and both adding and replaying then refuse.
 */
#include "trace_call_store.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace rsmhost::trace {

namespace {

// The bits tell an absent value from a stored zero or empty text, as both are written alike.
enum Flags : std::uint8_t { kFailed = 1, kSession = 2, kVolume = 4, kResult = 8 };

// Copies the value's bytes in the machine's own order and without padding, so records suit only
// the program that wrote them.
template <typename T> void put(std::string& out, T value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

void putText(std::string& out, std::string_view text)
{
    put<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Reads from a record; false when the record is cut short.
class Reader {
  public:
    Reader(const char* bytes, size_t size) : at_(bytes), end_(bytes + size) {}
    template <typename T> bool get(T& value)
    {
        // Comparing with the bytes left, instead of advancing first, keeps the pointer inside the
        // record.
        if (static_cast<size_t>(end_ - at_) < sizeof value) return false;
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool getText(std::string& text)
    {
        std::uint32_t size = 0;
        if (!get(size) || static_cast<size_t>(end_ - at_) < size) return false;
        text.assign(at_, size);
        at_ += size;
        return true;
    }
    const char* at() const { return at_; }

  private:
    const char* at_;
    const char* end_;
};

} // namespace

CallStore::~CallStore()
{
    if (spill_) std::fclose(spill_);
}

bool CallStore::add(const Call& call)
{
    if (!usable_) return false;
    // The spare sixteenth lets the record that crosses the limit usually fit without reallocating:
    // 1,048,576 bytes reserve 1,114,112.
    if (buffer_.capacity() < limit_) buffer_.reserve(limit_ + (limit_ >> 4));
    // A record: its length, then the fields.
    const size_t start = buffer_.size();
    // Holds the place of the length, which is known only once the fields are in.
    put<std::uint32_t>(buffer_, 0);
    std::uint8_t flags = (call.failed ? kFailed : 0) | (call.session ? kSession : 0) | (call.volume ? kVolume : 0) |
                         (call.result ? kResult : 0);
    put(buffer_, flags);
    put(buffer_, call.thread);
    put(buffer_, call.start);
    put(buffer_, call.end);
    put<std::uint32_t>(buffer_, call.session.value_or(0));
    put<std::int32_t>(buffer_, call.result.value_or(0));
    putText(buffer_, call.entry);
    putText(buffer_, call.volume ? std::string_view(*call.volume) : std::string_view());
    std::uint32_t rsmSteps = 0;
    for (const Step& step : call.steps)
        rsmSteps += step.kind == Step::Kind::Rsm;
    put(buffer_, rsmSteps);
    for (const Step& step : call.steps) {
        if (step.kind != Step::Kind::Rsm) continue;
        put(buffer_, step.time);
        put<std::uint8_t>(buffer_, step.failed() ? 1 : 0);
    }
    const auto length = static_cast<std::uint32_t>(buffer_.size() - start - sizeof(std::uint32_t));
    std::memcpy(buffer_.data() + start, &length, sizeof length);
    // Checked only after a whole record, so the file and the buffer each hold complete records.
    if (buffer_.size() >= limit_ && !spill()) usable_ = false;
    return usable_;
}

bool CallStore::spill()
{
    if (!spill_) spill_ = std::tmpfile();
    if (!spill_) return false;
    const bool written = std::fwrite(buffer_.data(), 1, buffer_.size(), spill_) == buffer_.size();
    buffer_.clear();
    return written;
}

// Decodes the whole records at the front of bytes and sets used to what they took. An incomplete
// last record is no error; a record whose fields overrun its own length is.
bool CallStore::replayBytes(const char* bytes, size_t size, const std::function<void(const Call&)>& draw, size_t& used)
{
    // One call serves all records: every stored field is overwritten, and the others, such as file
    // and waits, keep their defaults.
    Call call;
    Step step;
    step.kind = Step::Kind::Rsm;
    used = 0;
    while (size - used >= sizeof(std::uint32_t)) {
        std::uint32_t length = 0;
        std::memcpy(&length, bytes + used, sizeof length);
        if (size - used - sizeof length < length) break; // the rest comes with the next piece
        Reader in(bytes + used + sizeof length, length);
        std::uint8_t flags = 0;
        std::uint32_t session = 0, rsmSteps = 0;
        std::int32_t result = 0;
        std::string volume;
        if (!in.get(flags) || !in.get(call.thread) || !in.get(call.start) || !in.get(call.end) || !in.get(session) ||
            !in.get(result) || !in.getText(call.entry) || !in.getText(volume) || !in.get(rsmSteps))
            return false;
        call.failed = flags & kFailed;
        call.session = flags & kSession ? std::optional<unsigned>(session) : std::nullopt;
        call.result = flags & kResult ? std::optional<int>(result) : std::nullopt;
        call.volume = flags & kVolume ? std::optional<std::string>(std::move(volume)) : std::nullopt;
        call.steps.clear();
        for (std::uint32_t i = 0; i < rsmSteps; ++i) {
            std::uint8_t failed = 0;
            if (!in.get(step.time) || !in.get(failed)) return false;
            // Only failure was stored, so a failed step comes back with rc 1, whatever its code
            // was.
            step.rc = failed;
            call.steps.push_back(step);
        }
        draw(call);
        used += sizeof length + length;
    }
    return true;
}

bool CallStore::replay(const std::function<void(const Call&)>& draw)
{
    if (!usable_) return false;
    if (spill_) {
        // The stream needs repositioning between writing and reading.
        if (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0) return false;
        constexpr size_t kPiece = 1 << 20;
        std::unique_ptr<char[]> piece(new char[kPiece]);
        size_t held = 0;
        for (;;) {
            size_t got = std::fread(piece.get() + held, 1, kPiece - held, spill_);
            if (got == 0) break;
            held += got;
            size_t used = 0;
            if (!replayBytes(piece.get(), held, draw, used)) return false;
            // For a record of 1,500,004 bytes with its length, 1,048,576 are already held and
            // 451,428 are still to be read.
            if (used == 0 && held == kPiece) {
                // One record larger than the piece: read it whole.
                std::uint32_t length = 0;
                std::memcpy(&length, piece.get(), sizeof length);
                std::string record(piece.get(), held);
                record.resize(sizeof length + length);
                if (std::fread(record.data() + held, 1, record.size() - held, spill_) != record.size() - held)
                    return false;
                if (!replayBytes(record.data(), record.size(), draw, used) || used != record.size()) return false;
                held = 0;
                continue;
            }
            // Moves the cut record to the front, where the next read completes it.
            std::memmove(piece.get(), piece.get() + used, held - used);
            held -= used;
        }
        if (std::ferror(spill_) || held != 0) return false;
    }
    // The buffer holds what came after the last spill, so it goes last. When this fails, draw may
    // already have received earlier calls.
    size_t used = 0;
    return replayBytes(buffer_.data(), buffer_.size(), draw, used) && used == buffer_.size();
}

} // namespace rsmhost::trace
