// The RSM operations that read and write an object's information record,
// and the control calls that switch the full-width texts and the sparse
// records on.
#include "api/serve.h"
#include "model/operations.h"

using namespace rsmsim;
using namespace rsmsim::detail;

namespace {

// The record's size and type, as the caller gave them, go into the call.
void recordInformation(Call& call, const NTMS_OBJECTINFORMATIONA* info)
{
    if (!info) return;
    call.size = info->dwSize;
    call.type = info->dwType;
}

} // namespace

extern "C" {

DWORD WINAPI GetNtmsObjectInformationA(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONA info)
{
    return serve(
        {Op::GetNtmsObjectInformation, session, objectId},
        [&] { return client::GetNtmsObjectInformationA(session, objectId, info); },
        [&](Call& call) { recordInformation(call, info); },
        [&](Call&) -> DWORD { return objectId && info ? readInformation(*objectId, *info) : ERROR_INVALID_PARAMETER; });
}

DWORD WINAPI SetNtmsObjectInformationA(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONA info)
{
    return serve(
        {Op::SetNtmsObjectInformation, session, objectId},
        [&] { return client::SetNtmsObjectInformationA(session, objectId, info); },
        [&](Call& call) {
            recordInformation(call, info);
            // The log keeps the record as the caller handed it in.
            if (info) call.record.assign(reinterpret_cast<const char*>(info), sizeof *info);
        },
        [&](Call&) -> DWORD {
            return objectId && info ? writeInformation(*objectId, *info) : ERROR_INVALID_PARAMETER;
        });
}

} // extern "C"

namespace rsmsim {

void setFullWidthTexts(bool on)
{
    return control([&] { return client::setFullWidthTexts(on); }, [&] { useFullWidthTexts(on); });
}

void setSparseRecords(bool on)
{
    return control([&] { return client::setSparseRecords(on); }, [&] { useSparseRecords(on); });
}

} // namespace rsmsim
