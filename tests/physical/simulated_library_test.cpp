// The simulated library keeps a changer's rules, so that what the model
// does with it would also hold on a real one.
#include "simulated_library.h"

#include <gtest/gtest.h>

namespace rsmsim::physical {
namespace {

// Drives 1-2, picker 3, port 4, slots 5-12; tapes in slots 5 and 6.
class SimulatedChanger : public ::testing::Test {
  protected:
    // Both tapes are placed before a single read, and that read's result is not checked because it
    // reports the attention. The tests can then expect their first command to succeed.
    void SetUp() override
    {
        library_.place(5, "A00001");
        library_.place(6, "A00002");
        ElementMap ignored;
        library_.readElementMap(ignored); // takes the unit attention the doors left
    }

    // Reads the whole map anew, so a check sees the state after the last move. The reference
    // points into map_ and holds only until the next call. For a missing address the check fails
    // but an empty element comes back, so the caller's comparison has something to read.
    const Element& at(std::uint16_t address)
    {
        map_ = {};
        EXPECT_TRUE(library_.readElementMap(map_));
        const Element* element = map_.find(address);
        EXPECT_NE(element, nullptr) << address;
        static const Element none;
        return element ? *element : none;
    }

    SimulatedLibrary library_;
    ElementMap map_;
};

TEST_F(SimulatedChanger, MovesFollowTheChangersRules)
{
    // The steps share one library, so their order matters: the second empties slot 5, which lets
    // the last one move the tape from 6 to 5.
    struct Step {
        const char* name;
        std::uint16_t source, destination;
        Fault fault;
    };
    // In order, from tapes in slots 5 and 6.
    const Step steps[] = {
        {"onto a full slot", 6, 5, Fault::destinationFull},
        {"slot to drive", 5, 1, Fault::none},
        {"into a full drive", 6, 1, Fault::destinationFull},
        {"from an empty slot", 7, 8, Fault::sourceEmpty},
        {"out of a drive still loaded", 1, 5, Fault::rejected},
        {"to an address the library lacks", 6, 40, Fault::noSuchElement},
        {"to the picker", 6, 3, Fault::noSuchElement},
        {"slot to slot", 6, 5, Fault::none},
    };
    for (const Step& step : steps)
        EXPECT_EQ(library_.moveMedium(step.source, step.destination).fault, step.fault) << step.name;
    // Only the two allowed moves show: 5 to 1 and 6 to 5. A refused step that had moved something
    // would spoil this end state.
    EXPECT_EQ(at(1).barcode, "A00001");
    EXPECT_EQ(at(5).barcode, "A00002");
    EXPECT_FALSE(at(6).full);
}

TEST_F(SimulatedChanger, ADriveRemembersTheSlotItsMediumCameFrom)
{
    ASSERT_TRUE(library_.moveMedium(6, 1));
    EXPECT_EQ(at(1).source, std::optional<std::uint16_t>(6));
    // A loaded drive rejects a move out of it, so each drive is unloaded before the changer takes
    // the tape.
    ASSERT_TRUE(library_.unloadDrive(1));
    // Through another drive and the port, the source stays the slot.
    ASSERT_TRUE(library_.moveMedium(1, 2));
    ASSERT_TRUE(library_.unloadDrive(2));
    ASSERT_TRUE(library_.moveMedium(2, 4));
    EXPECT_EQ(at(4).source, std::optional<std::uint16_t>(6));
    ASSERT_TRUE(library_.moveMedium(4, 9));
    // Leaving a slot sets the source anew: the tape that came from 6 now names 9, and the emptied
    // slot 9 names none.
    ASSERT_TRUE(library_.moveMedium(9, 10));
    EXPECT_EQ(at(10).source, std::optional<std::uint16_t>(9));
    EXPECT_FALSE(at(9).full);
    EXPECT_EQ(at(9).source, std::nullopt);
}

TEST_F(SimulatedChanger, ADriveIsReadyWhileItsMediumIsLoaded)
{
    EXPECT_EQ(library_.driveReady(1).fault, Fault::notReady);
    EXPECT_EQ(library_.loadDrive(1).fault, Fault::notReady);
    ASSERT_TRUE(library_.moveMedium(5, 1));
    EXPECT_TRUE(library_.driveReady(1));
    ASSERT_TRUE(library_.unloadDrive(1));
    // Unloading leaves the tape in the drive, not ready, so the load that follows needs no move.
    EXPECT_EQ(library_.driveReady(1).fault, Fault::notReady);
    ASSERT_TRUE(library_.loadDrive(1));
    EXPECT_TRUE(library_.driveReady(1));
    EXPECT_EQ(library_.driveReady(5).fault, Fault::noSuchElement);
}

TEST_F(SimulatedChanger, TheOperatorsHandsRaiseOneUnitAttention)
{
    ASSERT_TRUE(library_.place(4, "NEW001"));
    ElementMap map;
    // The attention comes in place of the move. The map read next succeeds and still finds the
    // tape in port 4, and the same move then goes through.
    EXPECT_EQ(library_.moveMedium(4, 7).fault, Fault::unitAttention);
    EXPECT_TRUE(library_.readElementMap(map));
    EXPECT_EQ(map.findBarcode("NEW001")->address, 4);
    EXPECT_TRUE(library_.moveMedium(4, 7));
    EXPECT_FALSE(library_.place(7, "ANOTHER")) << "a full element takes no second medium";
}

TEST_F(SimulatedChanger, OfflineAnswersEveryCommandAsOffline)
{
    library_.setOnline(false);
    ElementMap map;
    EXPECT_EQ(library_.readElementMap(map).fault, Fault::offline);
    EXPECT_EQ(library_.moveMedium(5, 1).fault, Fault::offline);
    EXPECT_EQ(library_.driveReady(1).fault, Fault::offline);
    EXPECT_EQ(library_.rescan().fault, Fault::offline);
    library_.setOnline(true);
    // Coming back online leaves no unit attention, and the tape is still in slot 5 because the
    // offline move did nothing.
    EXPECT_TRUE(library_.moveMedium(5, 1));
}

TEST_F(SimulatedChanger, ADisabledElementTakesNoMove)
{
    library_.setDisabled(7, true);
    // Disabling raises no unit attention either, or the read inside at() would fail here.
    EXPECT_TRUE(at(7).disabled);
    EXPECT_EQ(library_.moveMedium(5, 7).fault, Fault::rejected);
    library_.setDisabled(7, false);
    EXPECT_TRUE(library_.moveMedium(5, 7));
}

} // namespace
} // namespace rsmsim::physical
