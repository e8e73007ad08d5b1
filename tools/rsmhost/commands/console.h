// The operator's console: the operator requests and their answers, taking
// cartridges out of a library and putting them in, rehearsing faults, and
// what the world's state says about a call that failed.
#pragma once

#include "cli/cli.h"
#include "world/world_view.h"

#include <optional>
#include <string>
#include <vector>

namespace rsmhost {

// The RSM operations that fail can fault, by name.
std::vector<std::string> faultOpNames();

// What is wrong with the console commands' arguments, or nothing.
std::optional<std::string> consoleUsageProblem(const Invocation& invocation);

// A hint from the world's state about a failed call of entry on the volume
// that a name or a bar code designates, or that has these ids: "VOL001 is
// not in a drive".  Nothing when the world shows nothing that explains it.
std::optional<std::string> volumeHint(const WorldView& view, const std::string& entry, const std::string& designator);
std::optional<std::string> volumeHint(const WorldView& view, const std::string& entry, const VolumeIds& ids);
// What the world says about a library pool that could not be removed.
std::optional<std::string> poolHint(const WorldView& view, const std::string& poolPath);

} // namespace rsmhost
