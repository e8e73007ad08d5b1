// Internal to the stand-in: the hardware behind a library, when there is
// any.  By default a library is the model alone and nothing here is set.
// A world's service may attach a library to a real changer: it then sets
// a Hardware, which the model asks before it records a move, so that the
// world changes only after the cartridge did.  Every call runs with the
// world's lock held; a move that fails answers the RSM result for it and
// leaves the world as it was.
#pragma once

#include "model/model.h"

#include <string>

namespace rsmsim::detail {

class Hardware {
  public:
    virtual ~Hardware() = default;

    // Whether the library's moves go through this hardware.
    virtual bool drives(const NTMS_GUID& library) = 0;

    // Puts the medium into the drive and waits, at most timeout
    // milliseconds, for the drive to become ready.  The medium is in its
    // home slot, or left in another drive of the library by a deferred
    // dismount; the drive may hold a medium a deferred dismount left, which
    // goes home first.  0 or the result to answer.
    virtual DWORD mount(const DriveState& drive, const PhysicalMediaState& medium, DWORD timeout) = 0;
    // Unloads the drive and moves its medium back to its home slot.
    virtual DWORD dismount(const DriveState& drive, const PhysicalMediaState& medium) = 0;
    // Whether an inventory found this medium, which the world had mounted,
    // back in its home slot: the changer made a dismount that the world did
    // not record (the service died in between), so the dismount sent again
    // is done.  Answers true once; a mount of the medium forgets it.
    virtual bool dismountedUnrecorded(const PhysicalMediaState& medium) = 0;
    // The operator's hands: the medium from its home slot to a port, and a
    // cartridge from a port into a slot.  Refused with std::invalid_argument.
    virtual void eject(const PhysicalMediaState& medium) = 0;
    virtual void inject(const LibraryState& library, const std::string& barCode, const SlotState& slot) = 0;

    // The control calls of an attached library (control.h: attachChanger,
    // changerBinding, inventoryLibrary); each answers JSON text.
    virtual std::string attach(const NTMS_GUID& library, const std::string& binding) = 0;
    virtual std::string binding(const NTMS_GUID& library) = 0;
    virtual std::string inventory(const NTMS_GUID& library) = 0;
};

// The hardware in use; null while every library is the model alone.
Hardware* hardware();
void setHardware(Hardware* hardware);

// The hardware that drives this library, or null.
Hardware* hardwareOf(const NTMS_GUID& library);

} // namespace rsmsim::detail
