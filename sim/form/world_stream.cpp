// A world file read in one pass: the text is indexed once by simdjson and
// walked in place, and each record is laid out in the compact record form
// (store/record_layout.h) as it is read and handed to the streamed loader,
// so that no document of the whole world is made (a large world's document
// weighs ten times its text and takes as long again to walk).  The text is
// walked on a thread of its own, which hands the records over in batches
// of their bytes while the loader takes the batches before them.
//
// The reader takes a file only in the shape export writes: the header
// before the lists, every list once and in its order, each record's members
// exactly those of its kind, in their order, ids in their canonical text.
// A text of any other shape, or with any fault at all, is given up at
// once, and the caller then reads it whole, which names what is wrong (and
// accepts what is sound but written otherwise).  So the reader need not
// name places, only never take a text that the whole reading would refuse
// or read as another world.
#include "form/world_text.h"
#include "form/world_json.h"
#include "model/model.h"

#if RSMSIM_WORLD_JSON && RSMSIM_ONE_PASS_READER

#include "store/record_bytes.h"
#include "store/record_layout.h"

#include <rsmsim/byte_text.h>

#include <simdjson.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace rsmsim::detail {

namespace {

namespace od = simdjson::ondemand;
using Json = WorldJson;
using store::compact::Field;
using store::compact::IdBytes;
using store::compact::Member;
using store::compact::Writer;

// Deeper than any world file is written; a text nested further is read
// whole.
constexpr int kMostDepth = 32;

// Where the id's hex digits stand in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr char kIdShape[] = "{........-....-....-....-............}";
constexpr int kIdDigits[32] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 15, 16, 17, 18,
                               20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

int upperHex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int anyHex(char c)
{
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return upperHex(c);
}

int kindOf(std::string_view name)
{
    for (int kind = 0; kind < kRecordKindCount; ++kind)
        if (name == kRecordKinds[kind]) return kind;
    return -1;
}

// ---- a record's members laid out in the compact form

// An id in its canonical text, not the null id's (which is written null).
// A null is laid out as the null id: the loader refuses it wherever the
// JSON form's reader does (an object's own id, a list's element, the few
// references an object cannot do without).
bool layId(od::value value, Writer& out)
{
    bool null = false;
    if (value.is_null().get(null)) return false;
    if (null) {
        out.id(IdBytes{});
        return true;
    }
    od::raw_json_string raw;
    if (value.get_raw_json_string().get(raw)) return false;
    // Compared up to the first difference: the closing quote differs from
    // every character of the shape, so nothing past the string is read.
    const char* text = raw.raw();
    for (size_t i = 0; i < sizeof kIdShape - 1; ++i)
        if (kIdShape[i] == '.' ? upperHex(text[i]) < 0 : text[i] != kIdShape[i]) return false;
    if (text[sizeof kIdShape - 1] != '"') return false;
    IdBytes id{};
    bool null16 = true;
    for (int i = 0; i < 16; ++i) {
        id[i] = static_cast<std::uint8_t>(upperHex(text[kIdDigits[2 * i]]) << 4 | upperHex(text[kIdDigits[2 * i + 1]]));
        null16 = null16 && id[i] == 0;
    }
    if (null16) return false;
    out.id(id);
    return true;
}

// A text of byte characters (U+0000 to U+00FF), as the model's bytes.
bool layText(od::value value, Writer& out)
{
    std::string_view text;
    if (value.get_string().get(text)) return false;
    std::optional<std::string> bytes = bytetext::fromUtf8(text);
    if (!bytes) return false;
    out.text(*bytes);
    return true;
}

// A whole number written as one (no sign, fraction or exponent) up to max.
bool layWhole(od::value value, std::uint64_t max, std::uint64_t& number)
{
    std::string_view token = value.raw_json_token();
    if (token.empty() || token[0] < '0' || token[0] > '9') return false;
    return !value.get_uint64().get(number) && number <= max;
}

bool layMembers(const std::vector<Member>& layout, od::object object, Writer& out);

bool layField(Field field, od::value value, Writer& out)
{
    switch (field) {
    case Field::Id:
        return layId(value, out);
    case Field::Text:
        return layText(value, out);
    case Field::Number: {
        std::uint64_t number = 0;
        if (!layWhole(value, 0xFFFFFFFFu, number)) return false;
        out.number(static_cast<std::uint32_t>(number));
        return true;
    }
    case Field::Counter: {
        std::uint64_t number = 0;
        if (!layWhole(value, UINT64_MAX, number)) return false;
        out.counter(number);
        return true;
    }
    case Field::Flag: {
        bool flag = false;
        if (value.get_bool().get(flag)) return false;
        out.flag(flag);
        return true;
    }
    case Field::Ids: {
        // The count comes first in the compact form.
        od::array list;
        size_t count = 0;
        if (value.get_array().get(list) || list.count_elements().get(count)) return false;
        out.count(count);
        for (auto element : list) {
            if (element.error() || !layId(element.value_unsafe(), out)) return false;
        }
        return true;
    }
    case Field::Sides: {
        od::array list;
        size_t count = 0;
        if (value.get_array().get(list) || list.count_elements().get(count)) return false;
        out.count(count);
        for (auto element : list) {
            od::object side;
            if (element.get_object().get(side) || !layMembers(store::compact::kSide, side, out)) return false;
        }
        return true;
    }
    case Field::Omid: {
        bool null = false;
        if (value.is_null().get(null)) return false;
        if (null) {
            out.byte(0);
            return true;
        }
        od::object omid;
        if (value.get_object().get(omid)) return false;
        std::uint64_t labelType = 0;
        std::string_view hex;
        int members = 0;
        for (auto member : omid) {
            if (member.error()) return false;
            od::field& f = member.value_unsafe();
            od::raw_json_string key = f.key();
            bool ok = members == 0   ? key.unsafe_is_equal("labelType") && layWhole(f.value(), 0xFFFFFFFFu, labelType)
                      : members == 1 ? key.unsafe_is_equal("bytes") && !f.value().get_string().get(hex)
                                     : false;
            if (!ok) return false;
            ++members;
        }
        if (members != 2 || hex.size() % 2 != 0) return false;
        std::string raw;
        raw.reserve(hex.size() / 2);
        for (size_t i = 0; i < hex.size(); i += 2) {
            int high = anyHex(hex[i]), low = anyHex(hex[i + 1]);
            if (high < 0 || low < 0) return false;
            raw.push_back(static_cast<char>(high << 4 | low));
        }
        out.byte(1);
        out.number(static_cast<std::uint32_t>(labelType));
        out.text(raw);
        return true;
    }
    }
    return false;
}

// The object's members must be the layout's, in its order.
bool layMembers(const std::vector<Member>& layout, od::object object, Writer& out)
{
    size_t next = 0;
    for (auto member : object) {
        if (member.error() || next == layout.size()) return false;
        od::field& f = member.value_unsafe();
        if (!f.key().unsafe_is_equal(layout[next].name)) return false;
        if (!layField(layout[next].field, f.value(), out)) return false;
        ++next;
    }
    return next == layout.size();
}

// ---- the members around the lists, made as JSON

bool toJson(od::value value, Json& out, int depth)
{
    if (depth > kMostDepth) return false;
    od::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
    case od::json_type::object: {
        od::object object;
        if (value.get_object().get(object)) return false;
        out = Json::object();
        for (auto member : object) {
            if (member.error()) return false;
            od::field& f = member.value_unsafe();
            std::string_view key;
            if (f.unescaped_key().get(key)) return false;
            std::string name(key);
            if (out.contains(name) || !toJson(f.value(), out[name], depth + 1)) return false;
        }
        return true;
    }
    case od::json_type::array: {
        od::array array;
        if (value.get_array().get(array)) return false;
        out = Json::array();
        for (auto element : array) {
            if (element.error()) return false;
            out.push_back(Json());
            if (!toJson(element.value_unsafe(), out.back(), depth + 1)) return false;
        }
        return true;
    }
    case od::json_type::string: {
        std::string_view text;
        if (value.get_string().get(text)) return false;
        out = std::string(text);
        return true;
    }
    case od::json_type::number: {
        // As the JSON library reads a number: a whole one without a sign
        // unsigned, with one signed, anything else a double.
        od::number_type kind;
        if (value.get_number_type().get(kind)) return false;
        if (kind == od::number_type::floating_point_number) {
            double number = 0;
            if (value.get_double().get(number)) return false;
            out = number;
            return true;
        }
        if (value.is_negative()) {
            std::int64_t number = 0;
            if (value.get_int64().get(number)) return false;
            out = number;
            return true;
        }
        std::uint64_t number = 0;
        if (value.get_uint64().get(number)) return false;
        out = number;
        return true;
    }
    case od::json_type::boolean: {
        bool flag = false;
        if (value.get_bool().get(flag)) return false;
        out = flag;
        return true;
    }
    case od::json_type::null: {
        bool null = false;
        if (value.is_null().get(null) || !null) return false;
        out = nullptr;
        return true;
    }
    }
    return false;
}

// ---- the records handed from the reading thread to the loader

// Records laid out one after another; the first batch also carries the
// header and the number of records of each kind.
struct Batch {
    std::optional<Json> header;
    std::array<size_t, kRecordKindCount> counts{};
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<int, size_t>> records; // the kind and size of each
};

// A few batches in flight between the two threads; the loader's emptied
// batches go back to the reader, so that their memory stays on one side.
class Handover {
  public:
    static constexpr size_t kBatchBytes = 1 << 20;

    // The reader's side: a batch to fill, and the filled one handed on
    // once there is room.  False once the loader has given up.
    Batch spare()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (spares_.empty()) return Batch{};
        Batch batch = std::move(spares_.back());
        spares_.pop_back();
        return batch;
    }
    bool put(Batch batch)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return full_.size() < kInFlight || gaveUp_; });
        if (gaveUp_) return false;
        full_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }
    void finish(bool read)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        finished_ = true;
        read_ = read;
        changed_.notify_all();
    }

    // The loader's side: the next batch, or nothing once the reader is
    // done; read() then tells whether it read the whole text.
    bool take(Batch& batch)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return !full_.empty() || finished_; });
        if (full_.empty()) return false;
        batch = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
        return true;
    }
    void giveBack(Batch batch)
    {
        batch.header.reset();
        batch.bytes.clear();
        batch.records.clear();
        std::lock_guard<std::mutex> hold(mutex_);
        spares_.push_back(std::move(batch));
    }
    void giveUp()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        gaveUp_ = true;
        changed_.notify_all();
    }
    bool read()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return read_;
    }

  private:
    static constexpr size_t kInFlight = 4;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> full_;
    std::vector<Batch> spares_;
    bool finished_ = false, read_ = false, gaveUp_ = false;
};

// ---- the world's members: the header, then the lists (the reading thread)

class WorldReader {
  public:
    explicit WorldReader(Handover& out) : out_(out) {}

    // A member of the world's object: a list, or (before the lists) a
    // member of the header.
    bool member(std::string_view name, od::value value)
    {
        int kind = kindOf(name);
        if (kind < 0) {
            if (begun_) return false; // the header after the lists: not export's order
            std::string key(name);
            return !header_.contains(key) && toJson(value, header_[key], 1);
        }
        // Each list once, in order: the whole reading refuses a world that
        // leaves one out, and reads a repeated one as its last.
        if (kind != nextKind_) return false;
        if (!begun_) {
            begun_ = true;
            batch_.header = header_;
            batch_.counts = counts_;
        }
        nextKind_ = kind + 1;
        return readList(kind, value);
    }

    // Every list read: the last batch handed on.
    bool complete() { return nextKind_ == kRecordKindCount && out_.put(std::move(batch_)); }

    const Json& header() const { return header_; }
    void takeHeader(Json header) { header_ = std::move(header); }

    // The number of records in each list of the object, counted before
    // they are read so that the loader makes room for them once; the
    // object is rewound for the reading.  The counts only make room: the
    // counting stops at a world within the object (whose own lists are
    // counted when it is read).
    bool count(od::object& object)
    {
        for (auto member : object) {
            if (member.error()) return false;
            od::field& f = member.value_unsafe();
            std::string_view name;
            if (f.unescaped_key().get(name)) return false;
            if (name == "world") break;
            int kind = kindOf(name);
            if (kind < 0) continue;
            od::array list;
            if (f.value().get_array().get(list) || list.count_elements().get(counts_[kind])) return false;
        }
        bool rewound = false;
        return !object.reset().get(rewound);
    }

  private:
    bool readList(int kind, od::value value)
    {
        od::array list;
        if (value.get_array().get(list)) return false;
        for (auto element : list) {
            od::object record;
            if (element.get_object().get(record)) return false;
            size_t start = batch_.bytes.size();
            Writer out(batch_.bytes);
            out.byte(store::compact::kCompactMark);
            out.byte(static_cast<std::uint8_t>(kind));
            if (!layMembers(store::compact::kLayouts[kind], record, out)) return false;
            batch_.records.emplace_back(kind, batch_.bytes.size() - start);
            if (batch_.bytes.size() >= Handover::kBatchBytes) {
                if (!out_.put(std::move(batch_))) return false;
                batch_ = out_.spare();
            }
        }
        return true;
    }

    Handover& out_;
    Batch batch_ = Batch{};
    std::array<size_t, kRecordKindCount> counts_{};
    Json header_ = Json::object();
    bool begun_ = false;
    int nextKind_ = 0;
};

// The file's top level: a world file (its own members and the world in
// "world") or a bare world (the world's members at the top level).  rest
// gets the members that are not the world's: the file's own, or a bare
// world's header.
bool readTopLevel(od::object top, WorldReader& world, std::string& rest)
{
    Json others = Json::object(); // the top level's members other than the world's
    bool bare = false, nested = false;
    if (!world.count(top)) return false; // a bare world's lists
    for (auto member : top) {
        if (member.error()) return false;
        od::field& f = member.value_unsafe();
        std::string_view name;
        if (f.unescaped_key().get(name)) return false;
        if (name == "world" && !bare && !nested) {
            nested = true;
            od::object inner;
            if (f.value().get_object().get(inner) || !world.count(inner)) return false;
            for (auto worldMember : inner) {
                if (worldMember.error()) return false;
                od::field& g = worldMember.value_unsafe();
                std::string_view innerName;
                if (g.unescaped_key().get(innerName) || !world.member(innerName, g.value())) return false;
            }
            continue;
        }
        bool list = kindOf(name) >= 0;
        if (list && !nested && !bare) {
            // A bare world: what came before its first list is its header.
            bare = true;
            world.takeHeader(std::move(others));
        }
        if (bare) {
            if (!world.member(name, f.value())) return false;
            continue;
        }
        std::string key(name);
        if (list || others.contains(key) || !toJson(f.value(), others[key], 1)) return false;
    }
    rest = (bare ? world.header() : others).dump();
    return true;
}

// The reading thread's work: the whole text walked, every record handed
// on.  Nothing may follow the top level.
bool readText(const std::string& text, Handover& out, std::string& rest)
{
    try {
        // The text is parsed where it lies when its buffer has room for the
        // padding the parser reads past the end; else it is copied.
        simdjson::padded_string copy;
        simdjson::padded_string_view view(text.data(), text.size(), text.capacity());
        if (view.padding() < simdjson::SIMDJSON_PADDING) {
            copy = simdjson::padded_string(text);
            view = copy;
        }
        od::parser parser;
        od::document doc;
        od::object top;
        WorldReader world(out);
        const char* after = nullptr;
        return !parser.iterate(view).get(doc) && !doc.get_object().get(top) && readTopLevel(top, world, rest) &&
               doc.current_location().get(after) == simdjson::OUT_OF_BOUNDS && world.complete();
    } catch (const std::exception&) {
        return false;
    }
}

// The loader's side: each batch's records in order; false at the first it
// refuses.
bool loadBatches(Handover& in, StreamedWorld& loaded, bool& begun)
{
    std::string error; // unused: a text refused here is read again whole
    bool ok = true;
    for (Batch batch; in.take(batch);) {
        if (ok && batch.header) ok = begun = loaded.begin(*batch.header, batch.counts, error);
        const std::uint8_t* body = batch.bytes.data();
        for (const auto& [kind, size] : batch.records) {
            static const std::string kNoRow;
            if (!ok || !(ok = begun && loaded.addStored(kind, kNoRow, body, size, error))) break;
            body += size;
        }
        if (!ok) in.giveUp(); // the reader stops at its next batch
        in.giveBack(std::move(batch));
    }
    return ok;
}

} // namespace

bool loadWorldFileStreamed(const std::string& text, std::string& rest)
{
    try {
        Handover handover;
        StreamedWorld loaded;
        bool begun = false, loadedAll = false;
        {
            std::thread reader([&] { handover.finish(readText(text, handover, rest)); });
            // The reader is joined whatever the loader meets.
            struct Join {
                std::thread& thread;
                Handover& handover;
                ~Join()
                {
                    handover.giveUp();
                    thread.join();
                }
            } join{reader, handover};
            loadedAll = loadBatches(handover, loaded, begun);
        }
        // Only a text read whole, and every record of it taken, puts the
        // world in place.
        std::string error;
        return loadedAll && begun && handover.read() && loaded.install(error);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace rsmsim::detail

#else // without the one-pass reader every file is read whole

namespace rsmsim::detail {

bool loadWorldFileStreamed(const std::string&, std::string&) { return false; }

} // namespace rsmsim::detail

#endif
