// A virtual tape library on the loopback for the tests: a tgtd of the
// test's own, on a free port with a control port of its own (so that
// parallel runs and other targets on the machine never meet it), serving
// one target with a changer, its tape drives and tapes made with tgtimg.
//
//   LUN 1..drives    the tape drives
//   LUN drives+1     the changer
//   element addresses: drives 1..drives, then the picker, the ports and
//   the slots; the first `tapes` slots hold tapes RV0001L6, RV0002L6, ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace rsmsim::physical::testing {

class VirtualTapeLibrary {
  public:
    struct Layout {
        int drives = 2, ports = 1, slots = 8, tapes = 6;
    };

    // Starts the library; empty with whyNot saying why not, and
    // unavailable when it cannot run here at all (tgt not installed, not
    // root) rather than failed.
    static std::unique_ptr<VirtualTapeLibrary> start(const Layout& layout, std::string& whyNot, bool& unavailable);
    ~VirtualTapeLibrary();
    VirtualTapeLibrary(const VirtualTapeLibrary&) = delete;
    VirtualTapeLibrary& operator=(const VirtualTapeLibrary&) = delete;

    std::string changerUrl() const;
    std::string driveUrl(int index) const;

    std::uint16_t driveAddress(int index) const { return static_cast<std::uint16_t>(1 + index); }
    std::uint16_t transportAddress() const { return static_cast<std::uint16_t>(layout_.drives + 1); }
    std::uint16_t portAddress(int index) const { return static_cast<std::uint16_t>(layout_.drives + 2 + index); }
    std::uint16_t slotAddress(int index) const
    {
        return static_cast<std::uint16_t>(layout_.drives + 2 + layout_.ports + index);
    }
    static std::string tapeBarcode(int index);

    // The target gone at once, as a crash or a pulled cable ends it.
    void kill();
    // A logical unit reset from another initiator: every other session
    // then gets a unit attention from its next command to that unit.
    bool resetChanger(std::string& error);
    // The target ends every session, as it does when it restarts; the
    // initiators must log in again.
    bool dropSessions(std::string& error);
    // The daemon stopped (SIGSTOP) and let go on again: it keeps its
    // connections open and answers nothing meanwhile.
    void freeze();
    void thaw();

  private:
    VirtualTapeLibrary() = default;
    bool run(std::initializer_list<std::string> args, std::string& error) const;
    bool tgtadm(std::initializer_list<std::string> args, std::string& error) const;
    bool build(std::string& error);
    void stop();

    Layout layout_;
    std::string directory_;
    std::string target_ = "iqn.2026-12.org.ravidevi.test:vtl";
    int port_ = 0;
    int control_ = 0;
    pid_t daemon_ = -1;
};

} // namespace rsmsim::physical::testing
