// rsmhost's manual page and the guides' command table, both made from the
// command table so that neither can differ from --help.
#pragma once

#include <string>

namespace rsmhost {

// rsmhost(1) in roff: every command with its options, the options of every
// command, EXIT STATUS, ENVIRONMENT, FILES, EXAMPLES, SEE ALSO.
std::string manualPage();

// The commands as a Markdown table: the command with its arguments, the
// entry point it calls, and its summary.
std::string commandTableMarkdown();

} // namespace rsmhost
