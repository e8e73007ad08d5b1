// The RSM operations on media pools: creation and opening by path,
// deletion, and moving a physical medium from one pool to another.
#include "api/serve.h"
#include "model/operations.h"

using namespace rsmsim;
using namespace rsmsim::detail;

extern "C" {

// Creates, opens and deletes media pools and moves media between them, each call through the
// shared frame. Creation is the involved one: its record step resolves the path, its work creates
// or opens the pool from that result, and its last step hands the id out.
DWORD WINAPI CreateNtmsMediaPoolA(HANDLE session, LPCSTR poolName, LPNTMS_GUID mediaType, DWORD action,
                                  LPSECURITY_ATTRIBUTES, LPNTMS_GUID poolId)
{
    // Both locals outlive the steps below: record fills path and returns a pointer into it as the
    // fault filter, work fills id, and done publishes it.
    PathResult path;
    NTMS_GUID id{};
    return serve(
        {Op::CreateNtmsMediaPool, session},
        [&] { return client::CreateNtmsMediaPoolA(session, poolName, mediaType, action, poolId); },
        [&](Call& call) -> const NTMS_GUID* {
            call.options = action;
            if (poolName) call.text = poolName;
            if (mediaType) {
                call.hasMediaType = true;
                call.mediaType = *mediaType;
            }
            // Resolved here, under the world's lock, because the fault lookup comes before the
            // work and needs the pool. A null name leaves call.text as it was, and the work then
            // refuses the call.
            path = resolvePoolPath(call.text);
            // A fault's object names the pool that the path names, or else the media type.
            return !isNull(path.pool) ? &path.pool : mediaType;
        },
        [&](Call&) -> DWORD {
            if (!poolName || !poolId) return ERROR_INVALID_PARAMETER;
            return createOrOpenPool(path, mediaType, action, id);
        },
        AsFaulted{},
        [&](Call& call) {
            // A failed call leaves the caller's *poolId untouched.
            if (call.result != 0) return;
            *poolId = id;
            // The frame was given no object, since the pool's id is known only now; setting it
            // lets the log name the pool.
            call.hasObject = true;
            call.object = id;
        });
}

DWORD WINAPI DeleteNtmsMediaPool(HANDLE session, LPNTMS_GUID poolId)
{
    return serve(
        {Op::DeleteNtmsMediaPool, session, poolId}, [&] { return client::DeleteNtmsMediaPool(session, poolId); },
        NoRecord{}, [&](Call&) -> DWORD { return poolId ? deletePool(*poolId) : ERROR_INVALID_PARAMETER; });
}

DWORD WINAPI MoveToNtmsMediaPool(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID poolId)
{
    return serve(
        {Op::MoveToNtmsMediaPool, session, mediaId},
        [&] { return client::MoveToNtmsMediaPool(session, mediaId, poolId); },
        [&](Call& call) {
            // Only the medium filters faults; the target pool is logged as the second id, and a
            // null one is logged as absent before the work refuses it.
            if (poolId) {
                call.hasSecond = true;
                call.second = *poolId;
            }
        },
        [&](Call&) -> DWORD { return mediaId && poolId ? moveToPool(*mediaId, *poolId) : ERROR_INVALID_PARAMETER; });
}

} // extern "C"
