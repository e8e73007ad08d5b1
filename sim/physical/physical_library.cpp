/*
 * Gives element types and faults short names for messages, and searches an element map from front
 * to back, so that the first match wins and lists keep the map's order.
 */
#include "physical_library.h"

namespace rsmsim::physical {

const char* elementTypeName(ElementType type)
{
    switch (type) {
    case ElementType::transport:
        return "transport";
    case ElementType::storage:
        return "slot";
    case ElementType::port:
        return "port";
    case ElementType::drive:
        return "drive";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "element";
}

const char* faultName(Fault fault)
{
    switch (fault) {
    case Fault::none:
        return "none";
    case Fault::sourceEmpty:
        return "source empty";
    case Fault::destinationFull:
        return "destination full";
    case Fault::noSuchElement:
        return "no such element";
    case Fault::offline:
        return "offline";
    case Fault::notReady:
        return "not ready";
    case Fault::timedOut:
        return "timed out";
    case Fault::unitAttention:
        return "unit attention";
    case Fault::mediumError:
        return "medium error";
    case Fault::hardwareError:
        return "hardware error";
    case Fault::rejected:
        return "rejected";
    }
    return "fault";
}

const Element* ElementMap::find(std::uint16_t address) const
{
    for (const Element& element : elements)
        if (element.address == address) return &element;
    return nullptr;
}

const Element* ElementMap::findBarcode(const std::string& barcode) const
{
    // Unlabeled media have an empty bar code, so an empty search text would otherwise find the
    // first of them.
    if (barcode.empty()) return nullptr;
    for (const Element& element : elements)
        if (element.full && element.barcode == barcode) return &element;
    return nullptr;
}

// The pointers lead into elements, so they hold only while the map lives and that vector is not
// changed.
std::vector<const Element*> ElementMap::ofType(ElementType type) const
{
    std::vector<const Element*> found;
    for (const Element& element : elements)
        if (element.type == type) found.push_back(&element);
    return found;
}

} // namespace rsmsim::physical
