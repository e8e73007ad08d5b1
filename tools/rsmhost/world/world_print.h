// What `show`, `show --map` and `requests` print: tables, a picture of each
// library's slots and drives, and the list of operator requests.
#pragma once

#include "world/world_view.h"

#include <utility>
#include <vector>

namespace rsmhost {

// The tables of `show`, the picture of `show --map` and the list of
// `requests` (each request numbered by its place among all requests).
void printWorld(const WorldView& view);
void printMap(const WorldView& view);
Json mapJson(const WorldView& view);
// now: seconds since 1970, from which each request's age is told.
void printRequests(const std::vector<std::pair<size_t, rsmsim::OperatorRequest>>& requests, std::uint64_t now);
// "<1m", "5m", "2h5m", "3d4h"; "-" when the time is not known.
std::string ageText(std::uint64_t submitted, std::uint64_t now);

} // namespace rsmhost
