// The console's page, built into the service (embed_assets.cmake).
#pragma once

#include <string_view>
#include <vector>

namespace rsmsim::web {

struct Asset {
    std::string_view path; // "/index.html"
    std::string_view type; // its Content-Type
    std::string_view body;
};
const std::vector<Asset>& assets();

} // namespace rsmsim::web
