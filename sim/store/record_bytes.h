// The compact form of a stored record: the record's fields in a fixed order
// per kind, each in a fixed binary layout, so that a record is read with no
// parsing and no intermediate document.  A row in this form begins with
// kCompactMark, a byte that never begins a MessagePack value, so that rows
// of the older form (the record's JSON in MessagePack) are told apart by
// their first byte and still read.
//
//   mark, kind                one byte each
//   id                        16 bytes in the order of the id's text; all
//                             zero for the null id
//   text, bytes               a length (LEB128, at most kMostBytes) and the
//                             bytes: the model's own, not their UTF-8
//   number (DWORD), counter   4 and 8 bytes, little-endian
//   flag                      one byte, 0 or 1
//   list                      a count (LEB128), then the elements
//
// Header-only, without the model or a JSON library: the store's codec
// (the record as JSON) and the loader's (the record as the model's
// objects) both lay records out with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rsmsim::store::compact {

inline constexpr std::uint8_t kCompactMark = 0xC1;

// Whether a stored body is in this form (else it is of the older one).
inline bool isCompactBody(const std::uint8_t* body, size_t size) { return size > 0 && body[0] == kCompactMark; }
// A bound on any one text or list, far above any RSM text, so that a
// damaged length is refused before anything is made of its size.
inline constexpr std::uint32_t kMostBytes = 1u << 24;

using IdBytes = std::array<std::uint8_t, 16>;

inline bool isNullId(const IdBytes& id)
{
    for (std::uint8_t byte : id)
        if (byte != 0) return false;
    return true;
}

class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void byte(std::uint8_t value) { out_.push_back(value); }
    void flag(bool value) { out_.push_back(value ? 1 : 0); }
    void number(std::uint32_t value) { little(value, 4); }
    void counter(std::uint64_t value) { little(value, 8); }
    void id(const IdBytes& id) { out_.insert(out_.end(), id.begin(), id.end()); }
    void count(std::uint64_t value)
    {
        do {
            std::uint8_t low = value & 0x7F;
            value >>= 7;
            out_.push_back(value ? (low | 0x80) : low);
        } while (value);
    }
    void text(const char* data, size_t size)
    {
        count(size);
        out_.insert(out_.end(), data, data + size);
    }
    void text(const std::string& bytes) { text(bytes.data(), bytes.size()); }

  private:
    void little(std::uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::vector<std::uint8_t>& out_;
};

// Reads a record's bytes, never past their end.  The first fault stops it:
// every later read answers zero or empty, and fault() says what was wrong
// and at which byte.
class Reader {
  public:
    Reader(const std::uint8_t* data, size_t size) : at_(data), begin_(data), end_(data + size) {}

    bool ok() const { return fault_.empty(); }
    const std::string& fault() const { return fault_; }
    bool atEnd() const { return at_ == end_; }
    size_t offset() const { return static_cast<size_t>(at_ - begin_); }
    void refuse(const std::string& what)
    {
        if (fault_.empty()) fault_ = what + " at byte " + std::to_string(offset());
    }

    std::uint8_t byte() { return have(1) ? *at_++ : 0; }
    bool flag()
    {
        std::uint8_t value = byte();
        if (value > 1) refuse("a flag is neither 0 nor 1");
        return value == 1;
    }
    std::uint32_t number() { return static_cast<std::uint32_t>(little(4)); }
    std::uint64_t counter() { return little(8); }
    IdBytes id()
    {
        IdBytes id{};
        if (!have(16)) return id;
        for (auto& byte : id)
            byte = *at_++;
        return id;
    }
    // A length or a count, within kMostBytes.
    std::uint32_t count()
    {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            std::uint8_t next = byte();
            value |= static_cast<std::uint64_t>(next & 0x7F) << shift;
            if (!(next & 0x80)) break;
        }
        if (value > kMostBytes) {
            refuse("a length of " + std::to_string(value) + " is beyond any record's");
            return 0;
        }
        return static_cast<std::uint32_t>(value);
    }
    std::string text()
    {
        std::uint32_t size = count();
        if (!have(size)) return {};
        std::string bytes(reinterpret_cast<const char*>(at_), size);
        at_ += size;
        return bytes;
    }
    std::vector<std::uint8_t> bytes()
    {
        std::uint32_t size = count();
        if (!have(size)) return {};
        std::vector<std::uint8_t> bytes(at_, at_ + size);
        at_ += size;
        return bytes;
    }
    void skip(size_t n)
    {
        if (have(n)) at_ += n;
    }
    // A list's count, no larger than the bytes left could hold at one byte
    // an element.
    std::uint32_t elements(size_t leastBytesEach)
    {
        std::uint32_t n = count();
        if (ok() && static_cast<std::uint64_t>(n) * leastBytesEach > static_cast<std::uint64_t>(end_ - at_)) {
            refuse("a list of " + std::to_string(n) + " is longer than the record");
            return 0;
        }
        return n;
    }
    // The record ends where its last field does.
    void finish()
    {
        if (ok() && !atEnd()) refuse("bytes are left over after the record");
    }

  private:
    bool have(size_t n)
    {
        if (!ok()) return false;
        if (static_cast<size_t>(end_ - at_) >= n) return true;
        refuse("the record is cut short");
        return false;
    }
    std::uint64_t little(int width)
    {
        if (!have(static_cast<size_t>(width))) return 0;
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= static_cast<std::uint64_t>(*at_++) << (8 * i);
        return value;
    }

    const std::uint8_t* at_;
    const std::uint8_t* begin_;
    const std::uint8_t* end_;
    std::string fault_;
};

} // namespace rsmsim::store::compact
