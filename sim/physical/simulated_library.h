// A library that lives in memory and behaves as a changer does: a medium
// moves only from a full element to an empty one, a drive that holds a
// threaded medium must be unloaded before the picker can take it, a drive
// readies itself when a medium is moved in, and each medium remembers the
// slot it last came from.  Tests drive it through the same interface as
// the SCSI library, and steer it (a door opened, the library offline)
// through its own controls.
#pragma once

#include "physical_library.h"

#include <mutex>

namespace rsmsim::physical {

struct SimulatedLayout {
    std::uint16_t transports = 1, drives = 2, ports = 1, slots = 8;
    // Addresses are given out in this order from firstAddress on:
    // drives, transports, ports, slots.
    std::uint16_t firstAddress = 1;
};

class SimulatedLibrary final : public PhysicalLibrary {
  public:
    explicit SimulatedLibrary(const SimulatedLayout& layout = {});

    Status readElementMap(ElementMap& map) override;
    Status rescan() override;
    Status moveMedium(std::uint16_t source, std::uint16_t destination) override;
    Status loadDrive(std::uint16_t drive) override;
    Status unloadDrive(std::uint16_t drive) override;
    Status driveReady(std::uint16_t drive) override;

    // The operator's hands: a medium put into an element or taken out, as
    // through a door or the port; the next command reports a unit
    // attention, as a changer does after its door was shut.
    bool place(std::uint16_t address, const std::string& barcode);
    bool take(std::uint16_t address);
    void setOnline(bool online);
    void setDisabled(std::uint16_t address, bool disabled);
    void raiseUnitAttention();

    std::uint16_t address(ElementType type, std::size_t index) const;

  private:
    struct Held {
        Element element;
        bool threaded = false; // a drive's medium is loaded
    };
    Held* find(std::uint16_t address);
    // The online and unit attention checks every command goes through.
    Status admit(const char* command);

    mutable std::mutex mutex_;
    std::vector<Held> elements_;
    bool online_ = true;
    bool unitAttention_ = false;
};

} // namespace rsmsim::physical
