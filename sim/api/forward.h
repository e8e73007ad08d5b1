// Internal to the stand-in: where a world lives in a service, an operation
// or control call hands its arguments to the forwarding function of the
// same name (sim/client) instead of doing its work here.
#pragma once

#include "client/client.h"
#define RSMSIM_FORWARD(call)                                                                                           \
    if (::rsmsim::client::remote()) return ::rsmsim::client::call
