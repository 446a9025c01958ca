// The character factory: a type code gives the class, constructed in the
// arrange pool.
#include "actor/charmgr.h"
#include "actor/chartemplate.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "actor/monster/monsters_pending.h"
#include "actor/partyclasses.h"
#include "field/map/fieldobj.h"

namespace {

// Makes character objects in two ways. CreateCharObject sorts a type code into the party, field
// object or monster range and constructs the matching class, with a plain CCharMgr for codes that
// match nothing. The image functions skip construction: CharImageRoom gives the size needed,
// TakeCharImage stores a fresh object's bytes in a buffer of that size, and CreateCharFromImage
// turns them into new objects. Both image steps rely on kCopyClasses to say which classes may be
// copied.
constexpr int32_t kMonsterFirst = 0x100001;
// The last code is 0x1000BF, 191 codes in all. One past it gives a plain CCharMgr, not CMonsSAI.
constexpr int32_t kMonsterLast = 0x100001 + 190;

// The monster and boss classes of their own; the rest of the range is CMonsSAI.
CCharMgr* CreateMonster(int32_t code) {
    // Several codes can share a class, and the constructors are not passed the code, so the object
    // does not learn here which one made it.
    switch (code) {
    case 0x10000C: case 0x100030: return new CMonsE0103;
    case 0x100010: case 0x100015: return new CMonsE0114;
    case 0x100012: return new CMonsE0152;
    case 0x10001A: case 0x10002B: return new CMonsE0205;
    case 0x10001C: return new CMonsE0208;
    case 0x10001D: return new CMonsE0209;
    case 0x10001F: return new CMonsE0211;
    case 0x100020: return new CMonsE0303;
    case 0x100025: return new CMonsE0403;
    case 0x10002D: return new CMonsE0601;
    case 0x100034: return new CMonsE0950;
    case 0x100035: return new CMonsE0960;
    case 0x100043: return new CMonsE5100;
    case 0x10004B: return new CMonsE5202;
    case 0x10004E: return new CMonsE5250;
    case 0x100051: case 0x100076: return new CMonsE5300;
    case 0x100053: case 0x100069: case 0x10006E: return new CMonsE5302;
    case 0x100055: case 0x100058: case 0x100059: return new CMonsE5306;
    case 0x100056: return new CMonsE5320;
    case 0x100057: return new CMonsE5321;
    case 0x10005F: return new CMonsE5453;
    case 0x100064: return new CMonsE5600;
    case 0x100067: return new CMonsE5603;
    case 0x10006A: return new CMonsE5610;
    case 0x10006B: return new CMonsE5650;
    case 0x100072: return new CMonsE5851;
    case 0x10007D: case 0x10007E: case 0x10007F: return new CMonsE700X;
    case 0x100080: return new CMonsE7007;
    case 0x100081: return new CMonsB000;
    case 0x100082: return new CMonsB001;
    case 0x100083: return new CMonsB002;
    case 0x100084: return new CMonsB003;
    case 0x100085: return new CMonsB0032;
    case 0x100086: return new CMonsB0033;
    case 0x100088: return new CMonsB004;
    case 0x100089: return new CMonsB0042;
    case 0x10008A: return new CMonsB005;
    case 0x10008B: return new CMonsB006;
    case 0x10008C: return new CMonsB007;
    case 0x10008D: return new CMonsB008;
    case 0x10008E: return new CMonsB050;
    case 0x10008F: case 0x100090: case 0x100091: case 0x100092: case 0x100093: return new CMonsB051;
    case 0x100094: return new CMonsB052;
    case 0x100095: return new CMonsB053;
    case 0x100096: return new CMonsB054;
    case 0x100097: return new CMonsB055;
    case 0x100098: return new CMonsB056;
    case 0x100099: return new CMonsB057;
    case 0x10009A: return new CMonsB099;
    case 0x10009B: case 0x10009E: return new CMonsB900;
    case 0x10009C: return new CMonsB901;
    case 0x1000A2: return new CMonsE7009;
    default: return new CMonsSAI;
    }
}

// Field objects; the codes without a class of their own are plain characters.
CCharMgr* CreateFieldObject(int32_t code) {
    switch (code) {
    case 0x101: return new CLever;
    case 0x102: return new CLeverD;
    case 0x103: return new CSwitchS;
    case 0x104: return new CBoxP;
    case 0x107: return new CBasicObj;
    case 0x108: return new CHagitoriObj_BreakVer;
    case 0x109: return new CBreakObj;
    case 0x10A: return new CWarpPt;
    case 0x10B: return new CMemoryPt;
    case 0x10C: return new CObjFSwitch;
    case 0x10D: return new CObjTBox;
    case 0x10E: return new CObjDoor;
    case 0x10F: return new CEventAtariObj;
    case 0x115: return new CEventCheckObj;
    case 0x118: return new CLightObj;
    default: return new CCharMgr;
    }
}

}  // namespace

CCharMgr* CreateCharObject(int32_t typeCode) {
    switch (typeCode) {
    case 1: return new CTumo;
    case 2: return new CWurl;
    case 3: return new CPelru;
    case 4: return new CLorv;
    case 5: return new COvimara;
    case 6: return new CTalvene;
    case 7: case 8: return new CVosk;
    default: break;
    }
    // Gaps inside this range, such as 0x105, also end as a plain CCharMgr through the default in
    // CreateFieldObject.
    if (typeCode >= 0x101 && typeCode <= 0x118) return CreateFieldObject(typeCode);
    if (typeCode >= kMonsterFirst && typeCode <= kMonsterLast) return CreateMonster(typeCode);
    return new CCharMgr;
}

// == Characters made by copying a fresh one ==

namespace {

// The classes whose constructors own nothing, register nothing and read
// nothing but the game's services: a fresh object's bytes make a second
// fresh object anywhere once CCharMgr::RebindCopy has run.
struct CopyClass {
    const std::type_info& type;
    uint32_t size;
    CCharMgr* (*cast)(void*);
};

template <class T>
CCharMgr* CopiedAs(void* p) {
    // The object arrives as copied bytes with no constructor run, so std::launder is used to get a
    // usable pointer to it. The cast goes to the exact class first, and the return converts that
    // to the base.
    return std::launder(static_cast<T*>(p));
}

// A class added here must meet the constructor rules above, since its pointers and other members
// are duplicated bit for bit.
const CopyClass kCopyClasses[] = {
    {typeid(CMonsSAI), sizeof(CMonsSAI), CopiedAs<CMonsSAI>},
    {typeid(CCharMgr), sizeof(CCharMgr), CopiedAs<CCharMgr>},
};

}  // namespace

// The object's bytes follow the record.
struct alignas(16) CharImage {
    // Points into the static table, so an image means something only within the running process.
    const CopyClass* type;
    // The alignment makes the record 16 bytes long, so the object bytes start on a 16-byte
    // boundary whenever the room does.
    unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(this + 1); }
};

namespace {
const CopyClass* CopyClassOf(const CCharMgr* chr) {
    // typeid compares the exact dynamic type: a class derived from CMonsSAI or CCharMgr does not
    // match, as its extra members would be cut off by the listed size.
    if (chr)
        for (const CopyClass& c : kCopyClasses)
            if (typeid(*chr) == c.type) return &c;
    return nullptr;
}
}  // namespace

// Returns 0 for null or a class that cannot be copied; otherwise the record plus the object, so an
// object of 0x800 bytes needs 0x810.
uint32_t CharImageRoom(const CCharMgr* chr) {
    const CopyClass* c = CopyClassOf(chr);
    return c ? static_cast<uint32_t>(sizeof(CharImage)) + c->size : 0;
}

CharImage* TakeCharImage(const CCharMgr* chr, void* room, uint32_t roomSize) {
    const CopyClass* c = CopyClassOf(chr);
    // The size must match exactly, not just be large enough, so pass the value CharImageRoom gave
    // for the same character.
    if (!c || !room || roomSize != sizeof(CharImage) + c->size) return nullptr;
    auto* image = new (room) CharImage{c};
    // dynamic_cast to void gives the start of the complete object, which is where a copy of its
    // full size has to begin.
    std::memcpy(image->Bytes(), dynamic_cast<const void*>(chr), c->size);
    return image;
}

// The image is only read, so one image can produce many characters. Null comes back for a null
// image or when the pool has no room.
CCharMgr* CreateCharFromImage(const CharImage* image) {
    if (!image) return nullptr;
    // The pool's own allocation, as the class's operator new makes it.
    void* p = ArrangePool::Alloc(image->type->size);
    if (!p) return nullptr;
    std::memcpy(p, image->Bytes(), image->type->size);
    CCharMgr* chr = image->type->cast(p);
    // Must run before the object is used: until then its members still hold the values copied from
    // the original.
    chr->RebindCopy();
    return chr;
}
