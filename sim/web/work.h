// The recent RSM calls of every client of the world, for the console's
// Work view: a bounded ring filled as each call finishes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rsmsim::web {

struct WorkItem {
    std::uint64_t number = 0; // counts from 1 for the service's life
    std::int64_t timeMs = 0;  // since the epoch
    std::string op;
    std::uint32_t result = 0;
    std::string resultName;
    std::uint32_t waitedMs = 0; // the pause the call took (handed to its client)
    std::string client;         // the application that opened the session
};

// Starts filling the ring from the model's calls.
void watchWork();
// The calls numbered above after, oldest first, at most limit of them.
std::vector<WorkItem> workSince(std::uint64_t after, size_t limit);

// The number of the last call seen; 0 before the first.
std::uint64_t lastWorkNumber();

inline constexpr size_t kWorkKept = 1000;

} // namespace rsmsim::web
