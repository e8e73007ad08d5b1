// A physical library that is a SCSI media changer and its tape drives:
// SMC commands to the changer, SSC commands to the drives, each through a
// ScsiDevice.  One instance per changer; its commands are serialised, so
// that two moves never cross in the picker.
#pragma once

#include "physical_library.h"
#include "scsi_device.h"

#include <map>
#include <memory>
#include <mutex>

namespace rsmsim::physical::scsi {

class ScsiLibrary final : public PhysicalLibrary {
  public:
    // drives: each drive's element address and its device, for load,
    // unload and readiness; a drive without a device is still moved to
    // and from, and answers driveReady with noSuchElement.
    ScsiLibrary(std::unique_ptr<ScsiDevice> changer, std::map<std::uint16_t, std::unique_ptr<ScsiDevice>> drives);

    Status readElementMap(ElementMap& map) override;
    Status rescan() override;
    Status moveMedium(std::uint16_t source, std::uint16_t destination) override;
    Status loadDrive(std::uint16_t drive) override;
    Status unloadDrive(std::uint16_t drive) override;
    Status driveReady(std::uint16_t drive) override;

    // The device of a drive, for a test that writes and reads its medium.
    ScsiDevice* driveDevice(std::uint16_t drive);

  private:
    Status readElementMapLocked(ElementMap& map);
    Status driveCommand(std::uint16_t drive, const Cdb& cdb, const char* what);

    std::mutex mutex_;
    std::unique_ptr<ScsiDevice> changer_;
    std::map<std::uint16_t, std::unique_ptr<ScsiDevice>> drives_;
    // The picker's address, learnt from the element map.
    std::optional<std::uint16_t> transport_;
};

} // namespace rsmsim::physical::scsi
