// The control calls of a process whose world lives in a service that the
// procedure table leaves to hand: they hand back more than their result.
// The others are stubs expanded from the table (client.h).
#include "client/client.h"

namespace rsmsim::client {

using namespace wire;

bool loadWorld(const std::string& json, std::string& error)
{
    LoadOut out = control<LoadOut>(Proc::LoadWorld, TextIn{json});
    error = out.error;
    return out.ok;
}

bool peek(const NTMS_GUID& id, NTMS_OBJECTINFORMATIONA& info)
{
    PeekOut out = control<PeekOut>(Proc::Peek, GuidIn{id});
    if (!out.found) return false;
    if (out.record.size() != sizeof info) controlFailed("the service answered a record of another size");
    std::memcpy(&info, out.record.data(), sizeof info);
    return true;
}

} // namespace rsmsim::client
