// A world file read in one pass: the text is parsed event by event and
// each record handed to the streamed loader as soon as it is complete, so
// that no document of the whole world is made (a large world's document
// weighs ten times its text and takes as long again to walk).  The reader
// follows the order in which worlds are written (the header before the
// lists, the lists in their order); a text in any other order, or with any
// fault at all, is given up at once, and loadWorld then reads it whole and
// names what is wrong.
#include "form/world_text.h"
#include "form/world_json.h"
#include "model/model.h"

#if RSMSIM_WORLD_JSON

#include <optional>
#include <utility>

namespace rsmsim::detail {

namespace {

using Json = WorldJson;
using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

// Where the records go as they are parsed: the streamed loader.  The
// header comes first (kind -1).  (A parse on a thread of its own gains
// nothing: the records' memory then passes between two threads' heaps.)
class Handover {
  public:
    bool put(int kind, Json record)
    {
        if (kind < 0) return !begun_ && (begun_ = true, loaded_.begin(record, {}, error_));
        return begun_ && loaded_.add(kind, record, error_);
    }
    bool install() { return begun_ && loaded_.install(error_); }

  private:
    StreamedWorld loaded_;
    bool begun_ = false;
    std::string error_; // unused: a text refused here is read again whole
};

class StreamingReader {
  public:
    explicit StreamingReader(Handover& out) : out_(out) {}

    bool null()
    {
        return scalar([&](Dom& dom) { return dom.null(); });
    }
    bool boolean(bool v)
    {
        return scalar([&](Dom& dom) { return dom.boolean(v); });
    }
    bool number_integer(Json::number_integer_t v)
    {
        return scalar([&](Dom& dom) { return dom.number_integer(v); });
    }
    bool number_unsigned(Json::number_unsigned_t v)
    {
        return scalar([&](Dom& dom) { return dom.number_unsigned(v); });
    }
    bool number_float(Json::number_float_t v, const Json::string_t& s)
    {
        return scalar([&](Dom& dom) { return dom.number_float(v, s); });
    }
    bool string(Json::string_t& v)
    {
        return scalar([&](Dom& dom) { return dom.string(v); });
    }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t n)
    {
        ++depth_;
        if (capture_) return capture_->start_object(n);
        if (depth_ == 1) return true; // the file's top level
        if (depth_ == 2 && pendingWorld_) {
            pendingWorld_ = false;
            worldDepth_ = 2;
            return true;
        }
        // A record of the list, complete once its object ends.
        if (list_ >= 0 && depth_ == worldDepth_ + 2)
            return startCapture(record_, depth_ - 1) && capture_->start_object(n);
        return false;
    }
    bool end_object()
    {
        --depth_;
        if (capture_) {
            bool ok = capture_->end_object();
            if (depth_ == captureDepth_) return ok && endCapture();
            return ok;
        }
        return true;
    }
    bool start_array(std::size_t n)
    {
        ++depth_;
        if (capture_) return capture_->start_array(n);
        if (pendingList_ >= 0 && depth_ == worldDepth_ + 1) {
            list_ = pendingList_;
            pendingList_ = -1;
            return begin();
        }
        return false;
    }
    bool end_array()
    {
        --depth_;
        if (capture_) {
            bool ok = capture_->end_array();
            if (depth_ == captureDepth_) return ok && endCapture();
            return ok;
        }
        list_ = -1;
        return true;
    }
    bool key(Json::string_t& name)
    {
        if (capture_) return capture_->key(name);
        int kind = kindOf(name);
        if (depth_ == 1 && worldDepth_ == 0 && name == "world") {
            pendingWorld_ = true;
            return true;
        }
        if (depth_ == 1 && kind >= 0 && (worldDepth_ == 0 || worldDepth_ == 1)) {
            worldDepth_ = 1; // a bare world: its lists at the top level
            pendingList_ = kind;
            return true;
        }
        if (depth_ == worldDepth_ && worldDepth_ > 0 && kind >= 0) {
            pendingList_ = kind;
            return true;
        }
        // A member of the header: after the lists have begun, the order is
        // not the one this reader follows.
        if (begun_ && depth_ == worldDepth_) return false;
        Json& members = depth_ == 1 ? top_ : header_;
        if (depth_ != 1 && depth_ != worldDepth_) return false;
        return startCapture(members[name], depth_);
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // After the parse: the header sent if no list came, the file's other
    // members kept for the caller.
    bool finish(std::string& rest)
    {
        if (worldDepth_ == 0 || depth_ != 0 || (!begun_ && !begin())) return false;
        rest = (worldDepth_ == 1 ? header_ : top_).dump();
        return true;
    }

  private:
    static int kindOf(const std::string& name)
    {
        for (int kind = 0; kind < kRecordKindCount; ++kind)
            if (name == kRecordKinds[kind]) return kind;
        return -1;
    }

    // The header is what came before the first list.
    bool begin()
    {
        if (begun_) return true;
        begun_ = true;
        // A bare world's header is the top level's members.
        if (worldDepth_ == 1) header_ = top_;
        return out_.put(-1, header_);
    }

    // The next value, made as a document of its own until the depth it
    // began at is reached again.
    bool startCapture(Json& target, int endDepth)
    {
        target = Json();
        capture_.emplace(target, false);
        captureDepth_ = endDepth;
        captureTarget_ = &target;
        return true;
    }
    template <class Event> bool scalar(Event event)
    {
        if (!capture_) return false;
        bool ok = event(*capture_);
        return ok && (depth_ == captureDepth_ ? endCapture() : true);
    }
    bool endCapture()
    {
        capture_.reset();
        if (captureTarget_ != &record_) return true;
        return out_.put(list_, std::move(record_));
    }

    Handover& out_;
    int depth_ = 0;
    int worldDepth_ = 0; // the depth of the world's members: 1 for a bare world, 2 inside "world"
    bool pendingWorld_ = false;
    int pendingList_ = -1;
    int list_ = -1; // the kind of the list being read
    bool begun_ = false;
    Json top_ = Json::object();
    Json header_ = Json::object();
    Json record_;
    std::optional<Dom> capture_;
    Json* captureTarget_ = nullptr;
    int captureDepth_ = 0; // the depth at which the value being captured ends
};

} // namespace

bool loadWorldFileStreamed(const std::string& text, std::string& rest)
{
    Handover handover;
    try {
        StreamingReader reader(handover);
        return Json::sax_parse(text, &reader, Json::input_format_t::json, true) && reader.finish(rest) &&
               handover.install();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace rsmsim::detail

#else

namespace rsmsim::detail {

bool loadWorldFileStreamed(const std::string&, std::string&) { return false; }

} // namespace rsmsim::detail

#endif
