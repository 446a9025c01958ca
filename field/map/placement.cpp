/*
 * Decodes two tables of map volumes from packed files and answers which volume holds a point. Both
 * loaders empty the old table, check the record count, unpack one block and decode it field by
 * field; count is set last, so a failed load leaves an empty table. The Find queries walk the
 * records from a start index and leave the geometry to EntContains and EvBoxContains. Entry areas
 * have no lock. Event-box methods hold lock_ exclusively to change the table or its geometry and
 * shared to search it, and latches are atomic because searches write them under the shared lock.
 */
#include "field/map/placement.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/lz.h"
#include "core/safefile.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {

float ReadF32LE(const uint8_t* p) {
    // The bytes are joined into an integer first, so neither the host's byte order nor the
    // alignment of p matters. The memcpy then moves the bit pattern unchanged, which a pointer
    // cast could not do within the aliasing rules.
    const uint32_t u = ReadU32LE(p);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// A text field of the file: copied whole, its last byte forced to the
// terminator so that no name runs into the next field.
void ReadName(char* out, size_t width, const uint8_t* p, size_t fileWidth) {
    std::memset(out, 0, width);
    // The shorter width wins. A 16-byte file field in a 32-byte member keeps its 16 characters
    // with zeros after them, while a 16-byte field in a 16-byte member keeps 15 and loses the last
    // to the terminator.
    const size_t n = fileWidth < width ? fileWidth : width;
    std::memcpy(out, p, n);
    out[width - 1] = '\0';
}

void Damaged(const char* what, const char* reason) {
    std::string m = std::string(what) + " : " + reason + "\n";
    plat::Alert(m.c_str());
}

// Unpacks the one compressed block at data into out, which must then hold at
// least need bytes. The declared size decides the buffer, so a count that
// does not fit the block is refused before anything is allocated for it.
bool UnpackRecords(const uint8_t* data, size_t size, int64_t need, std::vector<uint8_t>& out, const char* what) {
    // The block starts with a 4-byte word ahead of the stream header; both must be present before
    // the declared size can be read.
    if (size < 4 + kLzStreamHeader) {
        Damaged(what, "block cut short");
        return false;
    }
    const uint32_t unpacked = LzStreamUnpackedSize(data + 4, size - 4);
    // need is 64-bit so that a huge count times the record size cannot wrap and pass. Ten entry
    // records need 840 bytes: a block declaring 800 is refused, one declaring 900 is accepted and
    // its last 60 bytes are never read.
    if (unpacked == 0 || unpacked > kLzMaxUnpacked || int64_t(unpacked) < need) {
        Damaged(what, "records do not fit the block");
        return false;
    }
    out.assign(unpacked, 0);
    // The declared size is only a claim until the block has really produced that many bytes; a
    // shorter result would leave zeroed records at the end.
    if (LzReadBlock(data, size, out.data(), unpacked) != unpacked) {
        Damaged(what, "block cut short");
        return false;
    }
    return true;
}

// The box frame of a point: d = point - base, turned by the angle.
void Turn(float dx, float dy, float angle, float* x, float* y) {
    // Rotates by +angle: with a quarter turn, (1, 0) becomes (0, 1). Callers pass the offset from
    // the volume's base, so afterwards its sides lie along the axes and plain range checks are
    // enough.
    const float c = std::cos(angle), s = std::sin(angle);
    *x = dx * c - dy * s;
    *y = dx * s + dy * c;
}

bool NameIs(const char* field, const char* name) {
    // The first character decides most comparisons.
    return field[0] == name[0] && std::strcmp(field, name) == 0;
}

}  // namespace

// The point is taken into the box's frame, where the base centre is the origin. Height runs
// upwards from the base, so with height 3 and heightMargin 0.5 a dz from -0.5 to 3.5 is inside.
bool EntContains(const EntRecord& e, float x, float y, float z, float margin, float heightMargin) {
    float lx, ly;
    Turn(x - e.pos[0], y - e.pos[1], e.angle, &lx, &ly);
    const float dz = z - e.pos[2];
    return lx >= -e.halfX - margin && lx <= e.halfX + margin && ly >= -e.halfY - margin && ly <= e.halfY + margin &&
           dz >= -heightMargin && dz <= e.height + heightMargin;
}

bool EvBoxContains(const EvBoxRecord& b, float x, float y, float z, float margin) {
    const float dx = x - b.pos[0], dy = y - b.pos[1], dz = z - b.pos[2];
    // The height test comes first because both shapes share it and it needs no trigonometry. Here
    // the margin applies to cylinders too.
    if (dz < -margin || dz > b.height + margin) return false;
    if (b.shape == 0) {
        float lx, ly;
        Turn(dx, dy, b.angle, &lx, &ly);
        // size1 and size2 are half-sizes: a size1 of 2 with margin 0.5 accepts lx from -2.5 to
        // 2.5, both ends included.
        return lx >= -b.size1 - margin && lx <= b.size1 + margin && ly >= -b.size2 - margin && ly <= b.size2 + margin;
    }
    // The margin does not widen a cylinder; its radius is kept squared.
    if (b.shape == 1) return dx * dx + dy * dy < b.size1;
    // A shape other than 0 and 1 holds no point, so such a box is never found by position.
    return false;
}

// == Entry areas ==

EntBase::~EntBase() { Clear(); }

// A table given back by a previous field is freed, not dropped.
void EntBase::Init() { Clear(); }

void EntBase::Clear() {
    // The null test and the reset make repeated calls harmless; Load relies on this, since
    // LoadFromMemory clears the table a second time.
    if (entries) FreeRegistered(entries);
    entries = nullptr;
    count = 0;
}

int EntBase::Load(const char* path) {
    Clear();
    std::vector<uint8_t> bytes;
    // A file that cannot be read gives 0 without an alert from here; alerts are raised for bytes
    // that were read but do not decode.
    if (!path || !ReadWholeFile(path, &bytes)) return 0;
    return LoadFromMemory(bytes.data(), bytes.size(), path);
}

int EntBase::LoadFromMemory(const uint8_t* data, size_t size, const char* what) {
    Clear();
    if (!data || size < 4) {
        Damaged(what, "no record count");
        return 0;
    }
    const int32_t n = ReadI32LE(data);
    if (n < 0) {
        Damaged(what, "negative record count");
        return 0;
    }
    std::vector<uint8_t> raw;
    // A successful unpack proves that n records fit within kLzMaxUnpacked, which bounds the
    // allocation size computed next.
    if (n > 0 && !UnpackRecords(data + 4, size - 4, int64_t(n) * kRecordSize, raw, what)) return 0;
    // A count of 0 allocates no block: reported as the failed allocation.
    if (n == 0 || !New2(&entries, static_cast<uint32_t>(n) * kRecordSize, "EntBase")) {
        entries = nullptr;
        plat::Alert("mem tarin : m_pEntry nai\n");
        return 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Offsets within the 84-byte file record: name 0, active 32, position 36 to 47, half-sizes
        // 48 and 52, height 56, angle 60, destMap 64 to 79, destIndex 80.
        const uint8_t* p = raw.data() + size_t(i) * kRecordSize;
        EntRecord& e = entries[i];
        ReadName(e.name, sizeof e.name, p, 32);
        e.active = ReadI32LE(p + 32);
        for (int k = 0; k < 3; ++k) e.pos[k] = ReadF32LE(p + 36 + 4 * k);
        e.halfX = ReadF32LE(p + 48);
        e.halfY = ReadF32LE(p + 52);
        e.height = ReadF32LE(p + 56);
        e.angle = ReadF32LE(p + 60);
        ReadName(e.destMap, sizeof e.destMap, p + 64, 16);
        e.destIndex = ReadI32LE(p + 80);
    }
    // Set only after the last record is decoded, because GetEntry and the searches take their
    // bound from count.
    count = n;
    return 1;
}

int EntBase::Assign(const EntRecord* records, int n) {
    Clear();
    // Zero records is a success that leaves the table empty, unlike a file with a count of 0,
    // which LoadFromMemory reports as a failure. A negative n, or a null pointer with a positive
    // n, gives 0.
    if (n <= 0 || !records) return n == 0 ? 1 : 0;
    if (!New2(&entries, static_cast<uint32_t>(n) * kRecordSize, "EntBase")) {
        entries = nullptr;
        return 0;
    }
    std::memcpy(entries, records, size_t(n) * kRecordSize);
    count = n;
    return 1;
}

EntRecord* EntBase::GetEntry(int index) { return index >= 0 && index < count ? &entries[index] : nullptr; }
const EntRecord* EntBase::GetEntry(int index) const {
    return index >= 0 && index < count ? &entries[index] : nullptr;
}

int EntBase::FindAt(float x, float y, float z, float margin, int start) const {
    // A negative start means from the beginning. To list overlapping areas, call again with the
    // last result plus one.
    for (int i = start < 0 ? 0 : start; i < count; ++i)
        if (entries[i].active && EntContains(entries[i], x, y, z, margin, margin)) return i;
    return -1;
}

int EntBase::FindAt2D(float x, float y, float z, float margin, float heightMargin, int start) const {
    for (int i = start < 0 ? 0 : start; i < count; ++i)
        if (entries[i].active && EntContains(entries[i], x, y, z, margin, heightMargin)) return i;
    return -1;
}

int EntBase::SetActive(int index, int on) {
    EntRecord* e = GetEntry(index);
    if (!e) return 0;
    e->active = on != 0 ? 1 : 0;
    return 1;
}

// == Event boxes ==

namespace {
constexpr char kEvbMagic[12] = {'M', 'I', 'S', 'C', 'E', 'V', 'E', 'N', 'T', 'B', 'O', 'X'};

// The eleven numeric fields from offset 64 of the record, in both forms.
void ReadBoxFields(EvBoxRecord& b, const uint8_t* p) {
    // Reads 44 bytes relative to p, so one routine serves both record forms: 64 + 44 gives the
    // current 108 bytes, 48 + 44 the legacy 92.
    b.kind = ReadI32LE(p);
    b.enabled = ReadI32LE(p + 4);
    b.shape = ReadI32LE(p + 8);
    b.latch = ReadI32LE(p + 12);
    for (int k = 0; k < 3; ++k) b.pos[k] = ReadF32LE(p + 16 + 4 * k);
    b.size1 = ReadF32LE(p + 28);
    b.size2 = ReadF32LE(p + 32);
    b.height = ReadF32LE(p + 36);
    b.angle = ReadF32LE(p + 40);
}

// Queries holding only the shared lock may write one latch at the same moment, so each access must
// be atomic. Relaxed order is enough, since no other data is published through a latch.
std::atomic_ref<int32_t> LatchOf(EvBoxRecord& b) { return std::atomic_ref<int32_t>(b.latch); }
}  // namespace

EvBox::~EvBox() { Clear(); }

void EvBox::Init() { Clear(); }

void EvBox::Clear() {
    // Takes the lock itself, and the mutex is not recursive: callers must call Clear before taking
    // lock_, as LoadFromMemory and Assign do.
    std::unique_lock guard(lock_);
    if (boxes) FreeRegistered(boxes);
    boxes = nullptr;
    count = 0;
}

int EvBox::Load(const char* path) {
    Clear();
    std::vector<uint8_t> bytes;
    if (!path || !ReadWholeFile(path, &bytes)) return 0;
    return LoadFromMemory(bytes.data(), bytes.size(), path);
}

int EvBox::LoadFromMemory(const uint8_t* data, size_t size, const char* what) {
    Clear();
    if (!data || size < 4) {
        Damaged(what, "no record count");
        return 0;
    }
    // The current form has 12 magic bytes, the version and then the count, so 20 bytes is the
    // least it can have. Data that fails this test is read as the legacy form, whose first word is
    // already the count.
    const bool current =
        size >= 20 && std::memcmp(data, kEvbMagic, sizeof kEvbMagic) == 0 && ReadI32LE(data + 12) == kVersion;
    const size_t head = current ? 16 : 0;
    const int recordSize = current ? kRecordSize : kLegacyRecordSize;
    const int32_t n = ReadI32LE(data + head);
    if (n < 0) {
        Damaged(what, "negative record count");
        return 0;
    }
    std::vector<uint8_t> raw;
    if (n > 0 && !UnpackRecords(data + head + 4, size - head - 4, int64_t(n) * recordSize, raw, what)) return 0;
    // Taken only after unpacking, so queries are not held up by the decompression and meanwhile
    // find an empty table.
    std::unique_lock guard(lock_);
    // A count of 0 allocates no block: reported as the failed allocation.
    if (n == 0 || !New2(&boxes, static_cast<uint32_t>(n) * kRecordSize, "EvBox")) {
        boxes = nullptr;
        plat::Alert("mem tarin : m_pEvBox nai\n");
        return 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = raw.data() + size_t(i) * size_t(recordSize);
        EvBoxRecord& b = boxes[i];
        std::memset(&b, 0, sizeof b);
        ReadName(b.name, sizeof b.name, p, 32);
        ReadName(b.name2, sizeof b.name2, p + 32, current ? 32 : 16);
        ReadBoxFields(b, p + (current ? 64 : 48));
        // Squared once here so that EvBoxContains needs no square root: a radius of 3 in the file
        // is stored as 9.
        if (b.shape == 1) b.size1 *= b.size1;
    }
    count = n;
    return 1;
}

int EvBox::Assign(const EvBoxRecord* records, int n) {
    Clear();
    if (n <= 0 || !records) return n == 0 ? 1 : 0;
    std::unique_lock guard(lock_);
    if (!New2(&boxes, static_cast<uint32_t>(n) * kRecordSize, "EvBox")) {
        boxes = nullptr;
        return 0;
    }
    // Copied as they stand, with no squaring as in the loader: a cylinder passed in must already
    // hold its squared radius.
    std::memcpy(boxes, records, size_t(n) * kRecordSize);
    count = n;
    return 1;
}

EvBoxRecord* EvBox::GetBox(int index) { return index >= 0 && index < count ? &boxes[index] : nullptr; }

bool EvBox::CopyBox(int index, EvBoxRecord* out) const {
    std::shared_lock guard(lock_);
    if (index < 0 || index >= count || !out) return false;
    // The latch is written by other readers: it is copied as the atomic word it is.
    const EvBoxRecord& b = boxes[index];
    // The record is copied in two pieces around the latch, because a plain memcpy across it would
    // race with a query storing to it under the same shared lock.
    constexpr size_t latchAt = offsetof(EvBoxRecord, latch), afterLatch = latchAt + sizeof b.latch;
    std::memcpy(out, &b, latchAt);
    std::memcpy(reinterpret_cast<char*>(out) + afterLatch, reinterpret_cast<const char*>(&b) + afterLatch,
                sizeof b - afterLatch);
    out->latch = std::atomic_ref<int32_t>(boxes[index].latch).load(std::memory_order_relaxed);
    return true;
}

// The caller must already hold lock_, shared or exclusive. With duplicate names the lowest index
// wins, so the setters by name change one box and leave the others.
int EvBox::FindLocked(const char* name, bool second) const {
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (NameIs(second ? boxes[i].name2 : boxes[i].name, name)) return i;
    return -1;
}

EvBoxRecord* EvBox::FindByName(const char* name) {
    std::shared_lock guard(lock_);
    const int i = FindLocked(name, false);
    // The lock ends with this call but the pointer does not: it points into the table and is valid
    // until the next Clear or load.
    return i >= 0 ? &boxes[i] : nullptr;
}

int EvBox::IndexOfName(const char* name) const {
    std::shared_lock guard(lock_);
    return FindLocked(name, false);
}

int EvBox::SetEnabled(int index, int32_t value) {
    std::unique_lock guard(lock_);
    if (index < 0 || index >= count) return 0;
    boxes[index].enabled = value;
    return 1;
}

int EvBox::SetEnabledByName(const char* name, int32_t value) {
    std::unique_lock guard(lock_);
    const int i = FindLocked(name, false);
    if (i < 0) return 0;
    boxes[i].enabled = value;
    return 1;
}

int EvBox::SetEnabledByName2(const char* name, int32_t value) {
    std::unique_lock guard(lock_);
    const int i = FindLocked(name, true);
    if (i < 0) return 0;
    boxes[i].enabled = value;
    return 1;
}

int EvBox::SetShapeByName2(const char* name, const EvBoxShape& s) {
    std::unique_lock guard(lock_);
    const int i = FindLocked(name, true);
    if (i < 0) return 0;
    EvBoxRecord& b = boxes[i];
    b.shape = s.shape;
    b.pos[0] = s.x, b.pos[1] = s.y, b.pos[2] = s.z;
    // The caller gives a plain radius and it is stored squared, as the loader does for cylinders.
    // A box's half-size is stored unchanged.
    b.size1 = s.shape != 0 ? s.size1 * s.size1 : s.size1;
    b.size2 = s.size2;
    b.height = s.height;
    b.angle = s.angle;
    return 1;
}

int EvBox::SetPosition(int index, float x, float y, float z) {
    std::unique_lock guard(lock_);
    if (index < 0 || index >= count) return 0;
    boxes[index].pos[0] = x, boxes[index].pos[1] = y, boxes[index].pos[2] = z;
    return 1;
}

int32_t EvBox::Latch(int index) const {
    std::shared_lock guard(lock_);
    if (index < 0 || index >= count) return 0;
    return std::atomic_ref<int32_t>(boxes[index].latch).load(std::memory_order_relaxed);
}

void EvBox::SetLatch(int index, int32_t value) {
    std::shared_lock guard(lock_);
    // The shared lock is enough for this write: it keeps the table from being freed, and the
    // atomic store deals with other latch writers.
    if (index >= 0 && index < count) LatchOf(boxes[index]).store(value, std::memory_order_relaxed);
}

int EvBox::FindAt(const Vector4& point, float margin, int kind, int start) {
    std::shared_lock guard(lock_);
    for (int i = start < 0 ? 0 : start; i < count; ++i) {
        EvBoxRecord& b = boxes[i];
        if (!b.enabled || (kind != -1 && b.kind != kind)) continue;
        if (!EvBoxContains(b, point.x, point.y, point.z, margin)) continue;
        // Setting the latch here also affects FindEntered, which will not report this cylinder as
        // entered until it has seen the point outside and reset the latch.
        if (b.shape == 1) LatchOf(b).store(1, std::memory_order_relaxed);
        return i;
    }
    return -1;
}

int EvBox::FindEntered(float x, float y, float z, float margin, int start, int peek) {
    std::shared_lock guard(lock_);
    for (int i = start < 0 ? 0 : start; i < count; ++i) {
        EvBoxRecord& b = boxes[i];
        if (!b.enabled) continue;
        if (!EvBoxContains(b, x, y, z, margin)) {
            // Leaving re-arms the box, even when peek is set. Only boxes reached by the scan are
            // reset: a return below leaves the later ones untouched until a call that starts past
            // the reported index.
            LatchOf(b).store(0, std::memory_order_relaxed);
            continue;
        }
        if (peek) return i;
        int32_t expected = 0;
        // The exchange succeeds only from 0, so if two threads test the same box at once, one of
        // them reports the entry. A box already latched is passed over and the scan goes on to the
        // next.
        if (LatchOf(b).compare_exchange_strong(expected, 1, std::memory_order_relaxed)) return i;
    }
    return -1;
}
