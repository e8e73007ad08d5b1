// What the console's views show, as JSON read from the model under the
// world's lock, and the operator's actions on it.  A view of many objects
// (a library's slots, a pool's volumes) is read one page at a time, so
// that a world of 100,000 cartridges costs a page, not the world.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace rsmsim::web {

using Json = nlohmann::json;

// Raised for bad input (an unknown id, a malformed number): answered 400
// with its text, and nothing changed.
struct BadInput {
    int status = 400;
    std::string why;
};

struct Page {
    size_t offset = 0;
    size_t limit = 100;
};
inline constexpr size_t kMostPerPage = 1000;

// Every view below needs the world's lock.
Json librariesView();
Json slotsView(const std::string& library, Page page);
Json offlineView(Page page);
Json poolsView();
Json volumesView(const std::string& pool, const std::string& search, Page page);
// Each request's age at nowMs (ms since 1970) from its submission.
Json requestsView(std::int64_t nowMs);
Json faultsView();

// The operator's actions, through the control calls that rsmhost makes
// (they take the world's lock themselves).
void answerRequest(const std::string& request, bool satisfied);
void removeCartridge(const std::string& cartridge);
Json injectCartridge(const std::string& library, const std::string& barCode, std::uint32_t slot);
// Moves a cartridge to a pool as MoveToNtmsMediaPool would: RSM's answer
// (0 when it allowed it); needs the world's lock.
std::uint32_t moveCartridge(const std::string& cartridge, const std::string& pool);
void rehearseFault(const std::string& op, std::uint32_t result, std::uint32_t nth, std::uint32_t count);
void clearFaults();

// The names of the operations that a fault may answer.
Json faultOps();

} // namespace rsmsim::web
