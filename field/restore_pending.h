/*
 * Gives save-restoring code the byte offsets and sizes it needs inside a save image, plus two
 * integer readers that go through memcpy, so an offset need not be aligned; both use the host's
 * byte order.
 */
#pragma once
// Stand-ins until the save image layout lands.
#include <cstdint>
#include <cstring>
namespace RestoreLayout {
constexpr size_t kImageSize = 382016, kCheckpointOffset = 409600;
constexpr size_t kVersionOffset = 0, kPartyRecordsOffset = 804, kPartyRecordSize = 324, kRecordEquipOffset = 248,
                 kPartyStateOffset = 4124, kSlotsOffset = 4164, kMapFileOffset = 28444, kMapFileSize = 64,
                 kGuestMapOffset = 28508, kGuestMapSize = 16, kCameraSize = 200;
inline int32_t GetI32(const uint8_t* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
inline int16_t GetI16(const uint8_t* p) { int16_t v; std::memcpy(&v, p, 2); return v; }
}
