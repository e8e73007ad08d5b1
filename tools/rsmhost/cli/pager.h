// Long output on a terminal goes through a pager, as git's does: $PAGER
// (less when it is unset), never when standard output is not a terminal,
// with --json, or with --no-pager.
#pragma once

namespace rsmhost {

// From now on standard output goes to the pager, when there is one to
// start.  The pager is waited for at exit.
void startPager();

} // namespace rsmhost
