// rsmhost web: the operator's console in a browser, served by the world's
// service; the address printed carries the token that admits a browser.
#include "commands/handlers.h"
#include "commands/run.h"

#include <rsmsim/client.h>

namespace rsmhost {

int runWeb(Run& run)
{
    std::string address, error;
    if (!rsmsim::openWorldConsole(run.invocation.world, address, error)) {
        complain("the world's service cannot serve its console: " + error);
        return kExitUnreachable;
    }
    run.out.text("the operator's console of " + run.invocation.world + ": open " + address +
                 "\n(it is served while the page is open, or the service has clients; the token admits a browser"
                 " on this machine)");
    run.out.result()["address"] = address;
    return kExitSuccess;
}

} // namespace rsmhost
