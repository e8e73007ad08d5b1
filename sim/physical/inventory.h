// Inventory: what the element map a changer reported means for the
// world's records.  A pure function over plain records, so that the
// model applies its result in one transaction and tests check it without
// a model.  It never drops a record: a cartridge the library no longer
// holds goes offline with its sides, pools and allocations as they are,
// and an element that vanished is disabled, not removed.
#pragma once

#include "physical_library.h"

#include <optional>
#include <string>
#include <vector>

namespace rsmsim::physical {

// A slot, port or drive as the world knows it.
struct KnownElement {
    ElementType type = ElementType::storage;
    std::uint16_t address = 0;
    bool enabled = true;
};

// A cartridge as the world knows it: where it is (empty while offline).
struct KnownCartridge {
    std::string barcode;
    std::optional<std::uint16_t> element;
};

struct KnownLibrary {
    std::vector<KnownElement> elements;
    std::vector<KnownCartridge> cartridges;
};

struct CartridgeMove {
    std::string barcode;
    std::optional<std::uint16_t> from; // empty: it was offline
    std::uint16_t to = 0;
    ElementType toType = ElementType::storage;

    bool operator==(const CartridgeMove&) const = default;
};

struct NewCartridge {
    std::string barcode;
    std::uint16_t element = 0;
    ElementType type = ElementType::storage;

    bool operator==(const NewCartridge&) const = default;
};

struct CartridgeOffline {
    std::string barcode;
    std::uint16_t from = 0;

    bool operator==(const CartridgeOffline&) const = default;
};

struct ElementChange {
    ElementType type = ElementType::storage;
    std::uint16_t address = 0;

    bool operator==(const ElementChange&) const = default;
};

struct Reconciliation {
    std::vector<CartridgeMove> moved;
    std::vector<NewCartridge> added;
    std::vector<CartridgeOffline> offline;
    std::vector<ElementChange> elementsAdded;
    std::vector<ElementChange> elementsDisabled;
    std::vector<ElementChange> elementsEnabled;
    // Full elements whose medium has no bar code: such media are not
    // supported, and are left where they are for the operator.
    std::vector<ElementChange> unlabeled;
    // A bar code reported in more than one element: the first element
    // counts, the others are listed here.
    std::vector<NewCartridge> duplicates;

    bool empty() const
    {
        return moved.empty() && added.empty() && offline.empty() && elementsAdded.empty() && elementsDisabled.empty() &&
               elementsEnabled.empty() && unlabeled.empty() && duplicates.empty();
    }
};

Reconciliation reconcile(const ElementMap& map, const KnownLibrary& known);

} // namespace rsmsim::physical
