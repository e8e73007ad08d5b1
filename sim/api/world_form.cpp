// The control calls that save the world whole as its JSON form and load
// it back.
#include "api/serve.h"
#include "form/world_text.h"

namespace rsmsim {

using namespace detail;

std::string saveWorld()
{
    return control([] { return client::saveWorld(); }, [] { return worldTextHeld(); });
}

WorldRecords saveWorldRecords()
{
    return control([] { return worldRecordsOfText(client::saveWorld()); }, [] { return worldRecordsHeld(); });
}

bool loadWorld(const std::string& json, std::string& error)
{
    // The text is read before the world's lock is taken.
    if (client::remote()) return client::loadWorld(json, error);
    return loadWorldText(json, error);
}

bool loadWorldOfFile(const std::string& text, std::string& rest)
{
    // A world in a service takes its text whole (loadWorld).
    if (client::remote()) return false;
    return loadWorldFileStreamed(text, rest);
}

} // namespace rsmsim
