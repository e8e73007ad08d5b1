// The members of each kind's record in the world's JSON form, in the order
// the form writes them, with the kind of each member's value: the layout of
// the compact record form (record_bytes.h), which lays the same fields out
// in the same order.  Header-only and without a JSON library: the store's
// codec and the stand-in's one-pass reader of world files both follow it.
#pragma once

#include <vector>

namespace rsmsim::store::compact {

enum class Field { Id, Text, Number, Counter, Flag, Ids, Sides, Omid };

struct Member {
    const char* name;
    Field field;
};

// The members every object has, then each kind's own.
#define RSMSIM_COMMON                                                                                                  \
    {"id", Field::Id}, {"name", Field::Text}, {"description", Field::Text}, {"enabled", Field::Flag},                  \
    {                                                                                                                  \
        "operationalState", Field::Number                                                                              \
    }

inline const std::vector<Member> kSide = {RSMSIM_COMMON,
                                          {"state", Field::Number},
                                          {"labelId", Field::Text},
                                          {"labelType", Field::Text},
                                          {"labelInfo", Field::Text}};

inline const std::vector<Member> kLayouts[8] = {
    {RSMSIM_COMMON, {"sides", Field::Number}},
    {RSMSIM_COMMON, {"libraryType", Field::Number}, {"mediaTypes", Field::Ids}},
    {RSMSIM_COMMON,
     {"library", Field::Id},
     {"number", Field::Number},
     {"state", Field::Number},
     {"deviceName", Field::Text},
     {"savedPartition", Field::Id},
     {"loaded", Field::Id}},
    {RSMSIM_COMMON, {"library", Field::Id}, {"number", Field::Number}, {"occupant", Field::Id}},
    {RSMSIM_COMMON,
     {"library", Field::Id},
     {"mediaType", Field::Id},
     {"homeSlot", Field::Id},
     {"pool", Field::Id},
     {"poolSeq", Field::Counter},
     {"barCode", Field::Text},
     {"barCodeState", Field::Number},
     {"sequenceNumber", Field::Text},
     {"sides", Field::Sides}},
    {RSMSIM_COMMON, {"sides", Field::Ids}, {"omid", Field::Omid}},
    {RSMSIM_COMMON,
     {"poolType", Field::Number},
     {"mediaType", Field::Id},
     {"parent", Field::Id},
     {"allocationPolicy", Field::Number},
     {"deallocationPolicy", Field::Number},
     {"maxAllocates", Field::Number},
     {"system", Field::Flag}},
    {{"id", Field::Id},
     {"type", Field::Number},
     {"text", Field::Text},
     {"arg1", Field::Id},
     {"arg2", Field::Id},
     {"wide", Field::Flag},
     {"state", Field::Number},
     {"submitted", Field::Counter},
     {"application", Field::Text}},
};

#undef RSMSIM_COMMON

} // namespace rsmsim::store::compact
