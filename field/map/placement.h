#pragma once
// The two flat tables of invisible volumes each map carries beside its
// arrangement: the entry areas (".ent") and the event boxes (".evb").
// GameMain owns one of each for the current map.
//
// Threads: both tables are loaded, cleared and switched on and off on the
// main thread between the actor passes. Event boxes are also queried from
// the pass workers, which set the inside latches of cylinders and move the
// boxes that follow map nodes: the geometry is guarded by a reader/writer
// lock and the latches are atomic words.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>

#include "core/math_vector.h"

// An entry area: an oriented box on the ground. destIndex not -1 makes it an
// exit to entry destIndex of map destMap.
struct EntRecord {
    char name[32];  // "#M" in it makes the walk through the area a standing one
    int32_t active;
    float pos[3];   // centre of the base
    float halfX, halfY;  // arrivals are placed halfY in front of the centre
    float height;
    float angle;    // about the vertical axis, radians
    char destMap[16];
    int32_t destIndex;
};
static_assert(sizeof(EntRecord) == 84, "an entry record is 84 bytes");

// An event box: an oriented box (shape 0) or an upright cylinder (shape 1).
// A cylinder's size1 holds its radius squared.
struct EvBoxRecord {
    char name[32];
    char name2[32];  // camera boxes: the camera parameters
    int32_t kind;
    int32_t enabled;
    int32_t shape;
    int32_t latch;   // inside latch; touch it only through EvBox (workers set it)
    float pos[3];    // centre of the base
    float size1;     // box: half-size along local x; cylinder: radius squared
    float size2;     // box: half-size along local y
    float height;
    float angle;     // box: about the vertical axis, radians
};
static_assert(sizeof(EvBoxRecord) == 108, "an event-box record is 108 bytes");

// What EvBox::SetShapeByName2 puts into a box (size1 a plain radius).
struct EvBoxShape {
    int32_t shape;
    float x, y, z, size1, size2, height, angle;
};

class EntBase {
public:
    static constexpr int kRecordSize = 84;

    EntBase() = default;
    ~EntBase();
    EntBase(const EntBase&) = delete;
    EntBase& operator=(const EntBase&) = delete;

    void Init();
    void Clear();
    // 1 when loaded; 0 (the table empty) when the file is missing or damaged.
    int Load(const char* path);
    // The file's bytes; damaged files raise an alert naming what.
    int LoadFromMemory(const uint8_t* data, size_t size, const char* what = "entry");
    // Takes copies of records as they stand in memory (tools and tests).
    int Assign(const EntRecord* records, int n);

    int Count() const { return count; }
    EntRecord* GetEntry(int index);
    const EntRecord* GetEntry(int index) const;
    // First active area from start whose box holds the point (faces pushed
    // out by the margin, inclusive); -1 none.
    int FindAt(float x, float y, float z, float margin, int start) const;
    // As FindAt with its own margin for the height.
    int FindAt2D(float x, float y, float z, float margin, float heightMargin, int start) const;
    // "EntryOn": active := on != 0. 0 for an index outside the table.
    int SetActive(int index, int on);

private:
    int32_t count = 0;
    EntRecord* entries = nullptr;  // registered heap block "EntBase"
};

class EvBox {
public:
    static constexpr int kRecordSize = 108;
    static constexpr int kLegacyRecordSize = 92;
    static constexpr int32_t kVersion = 2000;

    EvBox() = default;
    ~EvBox();
    EvBox(const EvBox&) = delete;
    EvBox& operator=(const EvBox&) = delete;

    void Init();
    void Clear();
    // 1 when loaded (current or legacy form); 0 when missing or damaged.
    int Load(const char* path);
    int LoadFromMemory(const uint8_t* data, size_t size, const char* what = "evbox");
    // Takes copies of records as they stand in memory (radii squared).
    int Assign(const EvBoxRecord* records, int n);

    int Count() const { return count; }
    // The record itself: main thread, outside the actor passes.
    EvBoxRecord* GetBox(int index);
    // A consistent copy of the record, safe from the pass workers.
    bool CopyBox(int index, EvBoxRecord* out) const;
    EvBoxRecord* FindByName(const char* name);
    int IndexOfName(const char* name) const;

    // "EventBox": enabled := value as given. 0 for an index outside the table.
    int SetEnabled(int index, int32_t value);
    int SetEnabledByName(const char* name, int32_t value);
    int SetEnabledByName2(const char* name, int32_t value);
    int SetShapeByName2(const char* name, const EvBoxShape& shape);
    // Moves a box (event nodes follow their map node with it).
    int SetPosition(int index, float x, float y, float z);

    // Inside latch of a box (0 out of range) and its setter.
    int32_t Latch(int index) const;
    void SetLatch(int index, int32_t value);

    // First enabled box from start of the kind (-1 any) holding the point;
    // a cylinder found gets its latch set. -1 none.
    int FindAt(const Vector4& point, float margin, int kind, int start);
    // First enabled box from start the point has just entered (latch 0 to 1);
    // boxes it is outside of get latch 0. With peek every box holding the
    // point is reported and no latch of a reported box changes. -1 none.
    int FindEntered(float x, float y, float z, float margin, int start, int peek);

private:
    int FindLocked(const char* name, bool second) const;

    int32_t count = 0;
    EvBoxRecord* boxes = nullptr;  // registered heap block "EvBox"
    mutable std::shared_mutex lock_;
};

// Shape tests of one record (the loaders' and the queries' shared rules).
bool EntContains(const EntRecord& e, float x, float y, float z, float margin, float heightMargin);
bool EvBoxContains(const EvBoxRecord& b, float x, float y, float z, float margin);
