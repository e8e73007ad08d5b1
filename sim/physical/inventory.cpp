#include "inventory.h"

#include <map>
#include <set>

namespace rsmsim::physical {

namespace {

// The picker holds a medium only in passing; it is no place the world
// keeps a cartridge in, nor an element it records.
bool recorded(ElementType type) { return type != ElementType::transport; }

} // namespace

Reconciliation reconcile(const ElementMap& map, const KnownLibrary& known)
{
    Reconciliation changes;

    std::map<std::uint16_t, const KnownElement*> knownElements;
    for (const KnownElement& element : known.elements)
        knownElements.emplace(element.address, &element);

    // Elements: new ones are added, ones the changer marks unusable are
    // disabled and ones it reports usable again are enabled.
    std::set<std::uint16_t> reported;
    for (const Element& element : map.elements) {
        if (!recorded(element.type)) continue;
        reported.insert(element.address);
        auto found = knownElements.find(element.address);
        if (found == knownElements.end()) {
            changes.elementsAdded.push_back({element.type, element.address});
            if (element.disabled) changes.elementsDisabled.push_back({element.type, element.address});
        } else if (element.disabled && found->second->enabled) {
            changes.elementsDisabled.push_back({element.type, element.address});
        } else if (!element.disabled && !found->second->enabled) {
            changes.elementsEnabled.push_back({element.type, element.address});
        }
    }
    for (const KnownElement& element : known.elements)
        if (element.enabled && !reported.contains(element.address))
            changes.elementsDisabled.push_back({element.type, element.address});

    // Cartridges: where each bar code is now.
    std::map<std::string, const Element*> present;
    for (const Element& element : map.elements) {
        if (!element.full) continue;
        if (element.barcode.empty()) {
            changes.unlabeled.push_back({element.type, element.address});
            continue;
        }
        if (!present.emplace(element.barcode, &element).second)
            changes.duplicates.push_back({element.barcode, element.address, element.type});
    }

    std::set<std::string> knownBarcodes;
    for (const KnownCartridge& cartridge : known.cartridges) {
        knownBarcodes.insert(cartridge.barcode);
        auto found = present.find(cartridge.barcode);
        if (found == present.end()) {
            if (cartridge.element) changes.offline.push_back({cartridge.barcode, *cartridge.element});
            continue;
        }
        const Element& now = *found->second;
        if (cartridge.element != now.address)
            changes.moved.push_back({cartridge.barcode, cartridge.element, now.address, now.type});
    }
    // New cartridges in the changer's order, so that the records they get
    // follow the slots.
    for (const Element& element : map.elements) {
        if (!element.full || element.barcode.empty() || knownBarcodes.contains(element.barcode)) continue;
        auto found = present.find(element.barcode);
        if (found->second != &element) continue; // a duplicate, listed above
        changes.added.push_back({element.barcode, element.address, element.type});
    }
    return changes;
}

} // namespace rsmsim::physical
