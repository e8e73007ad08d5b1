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

#include "form/export_text.h"
#include "form/record_handover.h"

#include <simdjson.h>

#include <array>
#include <string_view>
#include <thread>
#include <vector>

namespace rsmsim::detail {

namespace {

namespace od = simdjson::ondemand;
using Json = WorldJson;
using exported::kindOf;
using exported::layMembers;
using exported::toJson;
using store::compact::Writer;

// ---- the world's members: the header, then the lists (the reading thread)

class WorldReader {
  public:
    explicit WorldReader(RecordHandover& out) : out_(out) {}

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
            if (batch_.bytes.size() >= RecordHandover::kBatchBytes) {
                if (!out_.put(std::move(batch_))) return false;
                batch_ = out_.spare();
            }
        }
        return true;
    }

    RecordHandover& out_;
    RecordBatch batch_ = RecordBatch{};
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
bool readText(const std::string& text, RecordHandover& out, std::string& rest)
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
bool loadBatches(RecordHandover& in, StreamedWorld& loaded, bool& begun)
{
    std::string error; // unused: a text refused here is read again whole
    bool ok = true;
    for (RecordBatch batch; in.take(batch);) {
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
        RecordHandover handover;
        StreamedWorld loaded;
        bool begun = false, loadedAll = false;
        {
            std::thread reader([&] { handover.finish(readText(text, handover, rest)); });
            // The reader is joined whatever the loader meets.
            struct Join {
                std::thread& thread;
                RecordHandover& handover;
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