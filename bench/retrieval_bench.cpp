// Retrieval of a pool's partitions at 10, 1,000 and 100,000 sides: one bare
// enumeration with enough room, and the library's own retrieval (which
// starts with room for 100 ids and enlarges once), so that the ratio of
// the two shows the library's overhead.
#include <benchmark/benchmark.h>

#include <rsmsim/control.h>
#include <vector>

#include "frame/list.h"

namespace {

struct PoolWorld {
    HANDLE session{};
    NTMS_GUID pool{};
    DWORD sides = 0;
};

// Builds a world whose pool holds the given number of single-sided media;
// kept between runs of the same size, since building 100,000 media costs
// more than the runs themselves.
PoolWorld& poolOf(DWORD sides)
{
    static PoolWorld world;
    if (world.sides == sides) return world;
    rsmsim::reset();
    rsmsim::setCallLog(false);
    NTMS_GUID type = rsmsim::addMediaType("LTO");
    rsmsim::LibrarySpec spec;
    spec.mediaTypes = {type};
    NTMS_GUID library = rsmsim::addLibrary(spec);
    world.pool = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &type);
    rsmsim::CartridgeSpec cartridge;
    cartridge.library = library;
    cartridge.mediaType = type;
    cartridge.pool = world.pool;
    for (DWORD i = 0; i < sides; ++i)
        rsmsim::addCartridge(cartridge);
    world.session = OpenNtmsSessionA(nullptr, "bench", 0);
    world.sides = sides;
    return world;
}

void BareEnumeration(benchmark::State& state)
{
    PoolWorld& world = poolOf(static_cast<DWORD>(state.range(0)));
    std::vector<NTMS_GUID> list(world.sides);
    for (auto _ : state) {
        DWORD size = world.sides;
        DWORD result = EnumerateNtmsObject(world.session, &world.pool, list.data(), &size, NTMS_PARTITION, 0);
        if (result != 0 || size != world.sides) state.SkipWithError("enumeration failed");
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * world.sides);
}

void LibraryRetrieval(benchmark::State& state)
{
    PoolWorld& world = poolOf(static_cast<DWORD>(state.range(0)));
    for (auto _ : state) {
        RsmList list;
        RsmStatus status;
        rsmListFetch(&rsmSiteLookupPartitions, world.session, &world.pool, 0, &list, &status);
        if (list.result != 0 || list.count != world.sides) state.SkipWithError("retrieval failed");
        benchmark::DoNotOptimize(list.ids);
        rsmListFree(&list);
    }
    state.SetItemsProcessed(state.iterations() * world.sides);
}

// Both at one size before the next size, so that each pair reads side by side.
void registerAll()
{
    for (int sides : {10, 1000, 100000}) {
        benchmark::RegisterBenchmark("BareEnumeration", BareEnumeration)->Arg(sides);
        benchmark::RegisterBenchmark("LibraryRetrieval", LibraryRetrieval)->Arg(sides);
    }
}

const int registered = (registerAll(), 0);

} // namespace
