// How a control call's parameters and result travel (procedure_table.h):
// most as themselves; a null-able id as an optional id; the control API's
// records as their wire records (procedures.h); lists and optional values
// element by element; no result as Nothing.  put makes the wire form of a
// value, take the value of a wire form (a pointer into it for an id).
#pragma once

#include "wire/procedures.h"

#include <tuple>
#include <type_traits>

namespace rsmsim::wire {

template <class T> struct Carried {
    using Wire = T;
    static const T& put(const T& value) { return value; }
    static T& take(T& wire) { return wire; }
};

template <> struct Carried<const NTMS_GUID*> {
    using Wire = Id;
    static Id put(const NTMS_GUID* id) { return id ? Id(*id) : std::nullopt; }
    static const NTMS_GUID* take(Id& wire) { return wire ? &*wire : nullptr; }
};

#define RSMSIM_CARRIED_AS(Type, WireType, member)                                                                      \
    template <> struct Carried<Type> {                                                                                 \
        using Wire = WireType;                                                                                         \
        static Wire put(const Type& value) { return Wire{value}; }                                                     \
        static Type& take(Wire& wire) { return wire.member; }                                                          \
    };
RSMSIM_CARRIED_AS(Call, WireCall, call)
RSMSIM_CARRIED_AS(OperatorRequest, WireRequest, request)
RSMSIM_CARRIED_AS(LibrarySpec, WireLibrarySpec, spec)
RSMSIM_CARRIED_AS(SideSpec, WireSideSpec, side)
RSMSIM_CARRIED_AS(Cartridge, WireCartridge, cartridge)
RSMSIM_CARRIED_AS(OmidLabel, WireOmidLabel, label)
RSMSIM_CARRIED_AS(FiredFault, WireFiredFault, fault)
RSMSIM_CARRIED_AS(PendingFault, WirePendingFault, fault)
#undef RSMSIM_CARRIED_AS

template <class T> struct Carried<std::vector<T>> {
    using Wire = std::vector<typename Carried<T>::Wire>;
    static Wire put(const std::vector<T>& values)
    {
        Wire wire;
        for (const auto& value : values)
            wire.push_back(Carried<T>::put(value));
        return wire;
    }
    static std::vector<T> take(Wire& wire)
    {
        std::vector<T> values;
        for (auto& one : wire)
            values.push_back(std::move(Carried<T>::take(one)));
        return values;
    }
};

template <class T> struct Carried<std::optional<T>> {
    using Wire = std::optional<typename Carried<T>::Wire>;
    static Wire put(const std::optional<T>& value) { return value ? Wire(Carried<T>::put(*value)) : std::nullopt; }
    static std::optional<T> take(Wire& wire)
    {
        return wire ? std::optional<T>(std::move(Carried<T>::take(*wire))) : std::nullopt;
    }
};

// A cartridge's sides travel in a list of their own beside the spec.
template <> struct Carried<CartridgeSpec> {
    using Wire = WireCartridgeSpec;
    static Wire put(const CartridgeSpec& spec) { return Wire{spec, Carried<std::vector<SideSpec>>::put(spec.sides)}; }
    static CartridgeSpec& take(Wire& wire)
    {
        wire.spec.sides = Carried<std::vector<SideSpec>>::take(wire.sides);
        return wire.spec;
    }
};

// And the default world's cartridges beside the world.
template <> struct Carried<DefaultWorld> {
    using Wire = WireDefaultWorld;
    static Wire put(const DefaultWorld& world)
    {
        return Wire{world, Carried<std::vector<Cartridge>>::put(world.cartridges)};
    }
    static DefaultWorld& take(Wire& wire)
    {
        wire.world.cartridges = Carried<std::vector<Cartridge>>::take(wire.cartridges);
        return wire.world;
    }
};

// The wire form of a parameter list, and of a result.
template <class... A> using CarriedArguments = std::tuple<typename Carried<std::decay_t<A>>::Wire...>;
template <class R> struct CarriedResult {
    using Wire = typename Carried<R>::Wire;
};
template <> struct CarriedResult<void> {
    using Wire = Nothing;
};

} // namespace rsmsim::wire
