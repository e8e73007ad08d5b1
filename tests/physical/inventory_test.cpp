// Inventory: the changes an element map means for the world's records.
#include "inventory.h"
#include "simulated_library.h"

#include <gtest/gtest.h>

namespace rsmsim::physical {
namespace {

// Passes reconcile an element map, which is what the changer reports, and a KnownLibrary, which is
// what the world has on record, then checks the lists of changes it returns. Cartridges are
// matched by bar code and elements by address. Four tests write the map by hand against the
// baseline from world(), which is built anew at each call so a test can alter its copy. The last
// one reads the map from a SimulatedLibrary.
constexpr auto slot = ElementType::storage;
constexpr auto drive = ElementType::drive;
constexpr auto port = ElementType::port;

// Builds an occupied element; the plain {type, address} form used in the maps stands for an empty
// one. An empty bar code here means a cartridge without a label.
Element full(ElementType type, std::uint16_t address, const char* barcode)
{
    Element element{type, address, true, barcode};
    return element;
}

// The world: drives 1-2, port 4, slots 5-8, with ALPHA in slot 5, BRAVO
// in drive 1, CHARLIE in slot 7 and DELTA offline.
KnownLibrary world()
{
    KnownLibrary known;
    // The order matters: a test below picks slot 8 by its index, 6.
    known.elements = {{drive, 1}, {drive, 2}, {port, 4}, {slot, 5}, {slot, 6}, {slot, 7}, {slot, 8}};
    known.cartridges = {{"ALPHA", 5}, {"BRAVO", 1}, {"CHARLIE", 7}, {"DELTA", std::nullopt}};
    return known;
}

TEST(Inventory, AnUnchangedLibraryChangesNothing)
{
    ElementMap map;
    // The map lists elements in another order than the world and includes the transport, which the
    // world does not record; neither counts as a change. DELTA is offline on record and absent
    // here, so it stays as it is.
    map.elements = {{ElementType::transport, 3},
                    full(slot, 5, "ALPHA"),
                    {slot, 6},
                    full(slot, 7, "CHARLIE"),
                    {slot, 8},
                    {port, 4},
                    full(drive, 1, "BRAVO"),
                    {drive, 2}};
    EXPECT_TRUE(reconcile(map, world()).empty());
}

TEST(Inventory, EachCartridgeEndsWhereTheChangerSaysOrOffline)
{
    ElementMap map;
    map.elements = {
        {ElementType::transport, 3},
        {slot, 5},
        full(slot, 6, "ALPHA"),   // moved
        {slot, 7},                // CHARLIE gone
        full(slot, 8, "ECHO"),    // new
        full(slot, 9, "FOXTROT"), // new, in a slot the world lacks
        full(port, 4, "DELTA"),   // back from offline
        full(drive, 1, "BRAVO"),  // where it was
        {drive, 2},
    };
    Reconciliation changes = reconcile(map, world());
    // A cartridge back from offline is a move without an old address, not a new cartridge, because
    // its bar code is on record.
    EXPECT_EQ(changes.moved, (std::vector<CartridgeMove>{{"ALPHA", 5, 6, slot}, {"DELTA", std::nullopt, 4, port}}));
    EXPECT_EQ(changes.offline, (std::vector<CartridgeOffline>{{"CHARLIE", 7}}));
    EXPECT_EQ(changes.added, (std::vector<NewCartridge>{{"ECHO", 8, slot}, {"FOXTROT", 9, slot}}));
    // Slot 9 yields two changes, the element here and its cartridge FOXTROT above.
    EXPECT_EQ(changes.elementsAdded, (std::vector<ElementChange>{{slot, 9}}));
    EXPECT_TRUE(changes.elementsDisabled.empty());
}

TEST(Inventory, ElementsThatVanishOrFailAreDisabledNotRemoved)
{
    KnownLibrary known = world();
    known.elements[6].enabled = false; // slot 8, disabled before
    ElementMap map;
    Element broken{slot, 6};
    // Slot 6 is still reported, but with a fault, and so ends up in the same list as elements that
    // are gone.
    broken.disabled = true;
    // Drive 2 and slot 7 are gone; slot 8 is back; slot 6 reports a fault.
    map.elements = {{ElementType::transport, 3}, full(slot, 5, "ALPHA"), broken, {slot, 8}, {port, 4},
                    full(drive, 1, "BRAVO")};
    Reconciliation changes = reconcile(map, known);
    // The faulty slot from the map comes first, then the missing elements in the world's order.
    EXPECT_EQ(changes.elementsDisabled, (std::vector<ElementChange>{{slot, 6}, {drive, 2}, {slot, 7}}));
    EXPECT_EQ(changes.elementsEnabled, (std::vector<ElementChange>{{slot, 8}}));
    EXPECT_TRUE(changes.elementsAdded.empty()) << "the picker is no element the world records";
    // CHARLIE was in the slot that vanished: offline, with its records.
    EXPECT_EQ(changes.offline, (std::vector<CartridgeOffline>{{"CHARLIE", 7}}));
}

TEST(Inventory, UnlabeledAndDoubledBarcodesAreListedForTheOperator)
{
    ElementMap map;
    map.elements = {full(slot, 5, "ALPHA"), full(slot, 6, ""), full(slot, 7, "CHARLIE"), full(slot, 8, "ALPHA"),
                    full(drive, 1, "BRAVO")};
    Reconciliation changes = reconcile(map, world());
    EXPECT_EQ(changes.unlabeled, (std::vector<ElementChange>{{slot, 6}}));
    // ALPHA is on record in slot 5 and is reported there first, so the second report, in slot 8,
    // is the one listed.
    EXPECT_EQ(changes.duplicates, (std::vector<NewCartridge>{{"ALPHA", 8, slot}}));
    EXPECT_TRUE(changes.moved.empty()) << "the first element that reports a bar code counts";
    EXPECT_TRUE(changes.added.empty());
}

TEST(Inventory, ReadsWhatTheOperatorDidThroughTheDoors)
{
    SimulatedLibrary library;
    std::uint16_t first = library.address(slot, 0), port0 = library.address(port, 0);
    ASSERT_TRUE(library.place(first, "ALPHA"));
    ASSERT_TRUE(library.place(port0, "NEW001"));
    ElementMap map;
    // The first read after the cartridges were placed answers with a unit attention; the second
    // one delivers the map.
    ASSERT_EQ(library.readElementMap(map).fault, Fault::unitAttention);
    ASSERT_TRUE(library.readElementMap(map));
    KnownLibrary known;
    // The known elements are copied from the map itself, without the transport, so the differences
    // left to find are in the cartridges.
    for (const Element& element : map.elements)
        if (element.type != ElementType::transport) known.elements.push_back({element.type, element.address});
    // GONE is on record in the second slot, where nothing was placed, so it must come out as
    // offline.
    known.cartridges = {{"ALPHA", first}, {"GONE", library.address(slot, 1)}};
    Reconciliation changes = reconcile(map, known);
    EXPECT_EQ(changes.added, (std::vector<NewCartridge>{{"NEW001", port0, port}}));
    EXPECT_EQ(changes.offline, (std::vector<CartridgeOffline>{{"GONE", library.address(slot, 1)}}));
    EXPECT_TRUE(changes.moved.empty());
}

} // namespace
} // namespace rsmsim::physical
