// The SCSI library against a virtual tape library (tgt) on the loopback:
// the element map as the changer reports it, moves between slots and
// drives, a block written in one drive and read in the other, and what
// the library answers when the changer refuses, resets or goes away.
#include "iscsi_device.h"
#include "scsi_library.h"
#include "support/virtual_tape_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

namespace rsmsim::physical::scsi {
namespace {

using namespace std::chrono_literals;
using testing::VirtualTapeLibrary;
using Clock = std::chrono::steady_clock;

// Each test gets a daemon and tapes of its own, so what one test moves or breaks does not reach
// the next. Members are destroyed in reverse order, so the library and its devices go before the
// target they talk to.
class TgtLibrary : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string whyNot;
        bool unavailable = false;
        vtl_ = VirtualTapeLibrary::start({}, whyNot, unavailable);
        // A machine without tgt or root skips the test; a library that should have started but did
        // not fails it.
        if (!vtl_ && unavailable) GTEST_SKIP() << whyNot;
        ASSERT_TRUE(vtl_) << whyNot;
        library_ = connect(5000ms);
    }

    // Builds a library with one device for the changer and one for each drive, the drives keyed by
    // element address. The two drives match the default layout. The timeout applies to each device
    // alike.
    std::unique_ptr<ScsiLibrary> connect(std::chrono::milliseconds timeout)
    {
        IscsiDevice::Options options;
        options.timeout = timeout;
        std::map<std::uint16_t, std::unique_ptr<ScsiDevice>> drives;
        for (int i = 0; i < 2; ++i)
            drives[vtl_->driveAddress(i)] = std::make_unique<IscsiDevice>(vtl_->driveUrl(i), options);
        return std::make_unique<ScsiLibrary>(std::make_unique<IscsiDevice>(vtl_->changerUrl(), options),
                                             std::move(drives));
    }

    ElementMap map()
    {
        // A failed read is recorded but does not end the test; the caller then goes on with
        // whatever was read.
        ElementMap read;
        Status status = library_->readElementMap(read);
        EXPECT_TRUE(status) << status.detail;
        return read;
    }

    // An empty element gives an empty string and a missing one a text of its own, so a wrong
    // address cannot pass for an empty slot.
    std::string barcodeAt(std::uint16_t address)
    {
        ElementMap read = map();
        const Element* element = read.find(address);
        if (!element) return "(no element)";
        return element->full ? element->barcode : "";
    }

    // Sends a command straight to a drive's device, past the library's own methods. It is marked
    // as not repeatable, because reads and writes move the tape: a second try could act on the
    // next block.
    Status command(std::uint16_t drive, const Cdb& cdb, Direction direction, std::span<const std::uint8_t> out,
                   std::vector<std::uint8_t>* in = nullptr, std::uint32_t inLength = 0)
    {
        CommandResult result = library_->driveDevice(drive)->execute(cdb, direction, out, inLength, Repeatable::no);
        if (in) *in = result.data;
        return statusOf(result, "drive command");
    }

    std::unique_ptr<VirtualTapeLibrary> vtl_;
    std::unique_ptr<ScsiLibrary> library_;
};

TEST_F(TgtLibrary, ReportsEveryElementAndTheBarcodesOfTheLoadedSlots)
{
    ElementMap read = map();
    // The elements are expected by type and not by address: picker 3, slots 5 to 12, port 4, then
    // drives 1 and 2. The comparison covers the order too.
    std::vector<Element> expected;
    expected.push_back({ElementType::transport, vtl_->transportAddress()});
    for (int i = 0; i < 8; ++i) {
        Element slot{ElementType::storage, vtl_->slotAddress(i)};
        // Only the first 6 of the 8 slots hold tapes, so slots 11 and 12 must come back empty and
        // without a barcode.
        if (i < 6) {
            slot.full = true;
            slot.barcode = VirtualTapeLibrary::tapeBarcode(i);
        }
        expected.push_back(slot);
    }
    expected.push_back({ElementType::port, vtl_->portAddress(0)});
    for (int i = 0; i < 2; ++i)
        expected.push_back({ElementType::drive, vtl_->driveAddress(i)});
    EXPECT_EQ(read.elements, expected);
}

TEST_F(TgtLibrary, MovesACartridgeIntoADriveThatBecomesReadyAndBack)
{
    const std::uint16_t slot = vtl_->slotAddress(0), drive = vtl_->driveAddress(0);
    EXPECT_EQ(library_->driveReady(drive).fault, Fault::notReady);

    ASSERT_TRUE(library_->moveMedium(slot, drive));
    // Both ends are checked, since a tape that showed in the drive but also still in its slot
    // would be wrong.
    EXPECT_EQ(barcodeAt(slot), "");
    EXPECT_EQ(barcodeAt(drive), VirtualTapeLibrary::tapeBarcode(0));
    Status ready = library_->driveReady(drive);
    EXPECT_TRUE(ready) << ready.detail;

    ASSERT_TRUE(library_->unloadDrive(drive));
    ASSERT_TRUE(library_->moveMedium(drive, slot));
    EXPECT_EQ(barcodeAt(slot), VirtualTapeLibrary::tapeBarcode(0));
    EXPECT_EQ(barcodeAt(drive), "");
    EXPECT_EQ(library_->driveReady(drive).fault, Fault::notReady);
}

TEST_F(TgtLibrary, ABlockWrittenInOneDriveIsReadBackInTheOther)
{
    const std::uint16_t first = vtl_->driveAddress(0), second = vtl_->driveAddress(1);
    ASSERT_TRUE(library_->moveMedium(vtl_->slotAddress(2), first));
    std::vector<std::uint8_t> block(512);
    // The bytes count up from 7 and wrap round: byte 248 is 255 and byte 249 is 0. Data that was
    // shifted or left blank would not compare equal.
    std::iota(block.begin(), block.end(), std::uint8_t{7});
    ASSERT_TRUE(library_->driveReady(first));
    // The block is written at the beginning of the tape, and the other drive rewinds as well, so
    // both work at the same position.
    ASSERT_TRUE(command(first, rewind(), Direction::none, {}));
    Status written = command(first, write6(512), Direction::out, block);
    ASSERT_TRUE(written) << written.detail;

    ASSERT_TRUE(library_->unloadDrive(first));
    // The tape goes from drive to drive without a stop in a slot, so what the second drive reads
    // can only have come with the medium.
    ASSERT_TRUE(library_->moveMedium(first, second));
    ASSERT_TRUE(library_->driveReady(second));
    ASSERT_TRUE(command(second, rewind(), Direction::none, {}));
    std::vector<std::uint8_t> read;
    Status status = command(second, read6(512), Direction::in, {}, &read, 512);
    ASSERT_TRUE(status) << status.detail;
    EXPECT_EQ(read, block);
}

TEST_F(TgtLibrary, ARefusedMoveSaysWhyAndMovesNothing)
{
    struct Case {
        const char* name;
        std::uint16_t source, destination;
        Fault fault;
    };
    // Puts the tape of the second slot into the second drive, which gives the cases a full drive,
    // while the first drive stays empty. The last two slots never had tapes.
    ASSERT_TRUE(library_->moveMedium(vtl_->slotAddress(1), vtl_->driveAddress(1)));
    const Case cases[] = {
        {"onto a full slot", vtl_->slotAddress(0), vtl_->slotAddress(2), Fault::destinationFull},
        {"into a full drive", vtl_->slotAddress(0), vtl_->driveAddress(1), Fault::destinationFull},
        {"from an empty slot", vtl_->slotAddress(7), vtl_->slotAddress(6), Fault::sourceEmpty},
        {"from an empty drive", vtl_->driveAddress(0), vtl_->slotAddress(6), Fault::sourceEmpty},
    };
    // Taken after the move that prepares the cases, so the comparison at the end shows only what
    // the refused moves changed.
    const ElementMap before = map();
    for (const Case& c : cases) {
        Status status = library_->moveMedium(c.source, c.destination);
        EXPECT_EQ(status.fault, c.fault) << c.name << ": " << status.detail;
    }
    EXPECT_EQ(map().elements, before.elements);
}

TEST_F(TgtLibrary, AResetIsReportedOnceAsAUnitAttention)
{
    // The changer needs a session from before the reset, since it is the existing sessions that
    // are told of it. The map itself is thrown away.
    ASSERT_TRUE(library_->readElementMap(*std::make_unique<ElementMap>()));
    std::string error;
    ASSERT_TRUE(vtl_->resetChanger(error)) << error;
    ElementMap read;
    EXPECT_EQ(library_->readElementMap(read).fault, Fault::unitAttention);
    // The first read used up the attention, so the second must succeed with nothing done in
    // between.
    Status again = library_->readElementMap(read);
    EXPECT_TRUE(again) << again.detail;
}

TEST_F(TgtLibrary, SessionsTheTargetEndsAreLoggedInAgain)
{
    ASSERT_TRUE(library_->moveMedium(vtl_->slotAddress(0), vtl_->driveAddress(0)));
    // The move and this question leave both the changer and the drive with a session that can be
    // dropped.
    ASSERT_TRUE(library_->driveReady(vtl_->driveAddress(0)));
    std::string error;
    ASSERT_TRUE(vtl_->dropSessions(error)) << error;
    // Asking is repeated on a new session at once.
    EXPECT_EQ(barcodeAt(vtl_->driveAddress(0)), VirtualTapeLibrary::tapeBarcode(0));
    Status ready = library_->driveReady(vtl_->driveAddress(0));
    // The drive may answer the new session with a unit attention first, so either outcome is
    // accepted.
    EXPECT_TRUE(ready.fault == Fault::none || ready.fault == Fault::unitAttention) << ready.detail;

    // A move is not: it may have been carried out before the session
    // ended.  It fails as offline, and the next one goes through.
    ASSERT_TRUE(vtl_->dropSessions(error)) << error;
    Status lost = library_->moveMedium(vtl_->slotAddress(1), vtl_->slotAddress(7));
    EXPECT_EQ(lost.fault, Fault::offline) << lost.detail;
    // The same move can succeed only if the lost one was not carried out: the source must still be
    // full and the destination empty.
    Status next = library_->moveMedium(vtl_->slotAddress(1), vtl_->slotAddress(7));
    EXPECT_TRUE(next) << next.detail;
}

TEST_F(TgtLibrary, AStoppedTargetIsOfflineAtOnce)
{
    // Opens the changer's session first, so the daemon's end hits a connection in use.
    ASSERT_TRUE(library_->readElementMap(*std::make_unique<ElementMap>()));
    vtl_->kill();
    auto started = Clock::now();
    ElementMap read;
    EXPECT_EQ(library_->readElementMap(read).fault, Fault::offline);
    EXPECT_EQ(library_->moveMedium(vtl_->slotAddress(0), vtl_->driveAddress(0)).fault, Fault::offline);
    EXPECT_EQ(library_->driveReady(vtl_->driveAddress(0)).fault, Fault::offline);
    // Well within the 5 s each command may take.
    EXPECT_LT(Clock::now() - started, 2s);
}

TEST_F(TgtLibrary, ATargetThatStopsAnsweringTimesOut)
{
    // A shorter limit than the fixture's 5 s keeps the wait brief and gives the bounds below
    // something to measure.
    library_ = connect(1000ms);
    // Logs in before the daemon is frozen, so that the move is what times out and not the login.
    ASSERT_TRUE(library_->readElementMap(*std::make_unique<ElementMap>()));
    vtl_->freeze();
    auto started = Clock::now();
    Status status = library_->moveMedium(vtl_->slotAddress(0), vtl_->driveAddress(0));
    auto took = Clock::now() - started;
    // Let go on before the checks, because taking the library down asks the daemon to end through
    // tgtadm, which a stopped one cannot answer.
    vtl_->thaw();
    EXPECT_EQ(status.fault, Fault::timedOut) << status.detail;
    // The lower bound allows a little slack under the 1000 ms limit and shows that the move did
    // wait. The upper one rules out a wait that drags on for several limits.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 3s);
}

} // namespace
} // namespace rsmsim::physical::scsi
