// `rsmhost trace FILE...`: reads trace files as the library writes them and
// shows the calls of its entry points, a summary, JSON or a timeline.
#pragma once

namespace rsmhost {

struct Run;

int runTrace(Run& run);

} // namespace rsmhost
