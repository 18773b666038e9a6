#pragma once

#include <initializer_list>

// Every step named in the sources with KELMORA_STEP, and the roads of quordll_step_road on
// which a process of the road passes it: the step campaign kills a process there on the first
// road and stops one there on the last. A test holds the list to the sources.
struct NamedStep {
    const char* name;
    std::initializer_list<const char*> roads;
};

inline constexpr const char* kUsbShared = "usb-shared";
inline constexpr const char* kUsbExclusive = "usb-exclusive";
inline constexpr const char* kHidShared = "hid-shared";
inline constexpr const char* kHidExclusive = "hid-exclusive";

inline const NamedStep kNamedSteps[] = {
    {"connect.drained", {kUsbShared, kHidExclusive}},
    {"connect.opened", {kHidShared, kUsbExclusive}},
    {"owners.announce-ended", {kUsbShared, kHidExclusive}},
    {"owners.announced", {kHidShared, kUsbExclusive}},
    {"owners.given-back", {kHidShared, kUsbExclusive}},
    {"owners.giving-back", {kUsbShared, kHidExclusive}},
    {"owners.reconcile-begun", {kHidShared, kUsbExclusive}},
    {"owners.reconcile-ended", {kUsbShared, kHidExclusive}},
    {"owners.recorded", {kHidShared, kUsbExclusive}},
    {"owners.replaced", {kUsbShared, kHidExclusive}},
    {"owners.settled", {kHidShared, kUsbExclusive}},
    {"owners.taken", {kUsbShared, kHidExclusive}},
    {"pool.drain-popped", {kHidShared, kUsbExclusive}},
    {"pool.free-popped", {kUsbShared, kHidExclusive}},
    {"pool.locked", {kHidShared, kUsbExclusive}},
    {"pool.post-popped", {kUsbShared, kHidExclusive}},
    {"pool.repair-walked", {kHidShared, kUsbExclusive}},
    {"pool.take-popped", {kUsbShared, kHidShared}},
    {"quorid.acquired", {kHidExclusive, kUsbShared}},
    {"quorid.deleted", {kUsbShared, kHidExclusive}},
    {"quorid.given-back", {kHidShared, kUsbExclusive}},
    {"quorid.unnamed-given-back", {kUsbShared, kHidExclusive}},
    {"release.transport-closed", {kHidShared, kUsbExclusive}},
    {"reservation.ended-freed", {kUsbExclusive, kHidExclusive}},
    {"reservation.filled", {kHidExclusive, kUsbExclusive}},
    {"reservation.given", {kUsbExclusive, kHidExclusive}},
    {"reservation.holder-cleared", {kHidExclusive, kUsbExclusive}},
    {"reservation.polled", {kUsbExclusive, kHidExclusive}},
    {"reservation.served", {kHidExclusive, kUsbExclusive}},
    {"reservation.taken", {kUsbExclusive, kHidExclusive}},
    {"reservation.ticket", {kHidExclusive, kUsbExclusive}},
    {"slot.owner-set", {kUsbShared, kHidExclusive}},
    {"slot.word-cleared", {kHidShared, kUsbExclusive}},
};
