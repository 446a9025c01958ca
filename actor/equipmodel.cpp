// What a party member wears: the body model, the add-on parts hung from
// named nodes, the weapon's sparkle nodes, all from the equipment table
// rows of the member's type; the look-ups menus and scripts ask; and the
// ring of after-image poses.
#include <cstring>

#include "actor/player.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "model/instance.h"
#include "model/obj.h"

namespace {

constexpr int kBodyRow = 0, kAddonRow = 1, kAccessoryRow = 3, kSparkleRow = 4;
constexpr int kNodeField = 20, kFileField = 24;

// One 48-byte row; a name without its terminator is treated as absent, so
// a damaged table never makes a read run past the row.
struct EquipRow {
    int16_t key;
    int8_t partyType;
    int8_t rowType;
    const char* node;  // null when unterminated
    const char* file;  // null when unterminated; for sparkle rows the first byte is the slot
    uint8_t sparkleSlot;
};

EquipRow ReadRow(const uint8_t* r) {
    EquipRow row{};
    row.key = static_cast<int16_t>(r[0] | (r[1] << 8));
    row.partyType = static_cast<int8_t>(r[2]);
    row.rowType = static_cast<int8_t>(r[3]);
    const char* node = reinterpret_cast<const char*>(r + 4);
    const char* file = reinterpret_cast<const char*>(r + 24);
    row.node = memchr(node, 0, kNodeField) ? node : nullptr;
    row.file = memchr(file, 0, kFileField) ? file : nullptr;
    row.sparkleSlot = r[24];
    return row;
}

// Calls fn for every row of the type for the character, in table order;
// fn returns false to stop.
template <typename Fn>
void ForRows(int typeCode, int rowType, Fn fn) {
    const CGame* game = ArrangeGame();
    if (!game) return;
    const GameTables& t = game->tables;
    for (int i = 0; i < t.equipCount; ++i) {
        const uint8_t* r = t.EquipRecord(i);
        if (!r) break;
        const EquipRow row = ReadRow(r);
        if (row.partyType != typeCode || row.rowType != rowType) continue;
        if (!fn(row)) return;
    }
}

// The table key of an item: the first word of its data record.
bool ItemKey(int item, int* key) {
    const auto* rec = static_cast<const ItemData*>(CurrentGameMain().GetItemData(item));
    if (!rec) return false;
    *key = rec->id;
    return true;
}

// Hangs one part: any old child of that name goes, a new one takes the file.
void HangPart(CObj* model, const EquipRow& row, const char* partName) {
    if (!row.node || !row.file) return;
    CObj* node = model->FindNode(row.node);
    if (!node) return;
    for (int i = node->m_numchild - 1; i >= 0; --i)
        if (CObj* c = node->m_child[i]; c && std::strcmp(c->m_name, partName) == 0) node->RemoveChild(c);
    CObj* part = node->AddChild(partName, -1);
    if (!part) return;
    part->Load(row.file, 1, 1);
    part->RenameNode(partName, nullptr);
    if (node->m_childname && node->m_numchild > 0) {
        char* entry = node->m_childname[node->m_numchild - 1];
        std::memset(entry, 0, kChildNameSize);
        std::strncpy(entry, partName, kChildNameSize - 1);
    }
}

// The rows of the type whose key matches, or the default rows when none does.
void HangParts(CPlayer& p, int rowType, bool keyKnown, int key, const char* partName) {
    if (!p.modelRoot) return;
    bool any = false;
    if (keyKnown)
        ForRows(p.typeCode, rowType, [&](const EquipRow& row) {
            if (row.key == key) {
                HangPart(p.modelRoot, row, partName);
                any = true;
            }
            return true;
        });
    if (!any)
        ForRows(p.typeCode, rowType, [&](const EquipRow& row) {
            if (row.key == -1) HangPart(p.modelRoot, row, partName);
            return true;
        });
    p.modelRoot->RaiseTextureKeepLevel(1);
}

// The look-ups: an exact key, else the last default row seen.
const char* FindModel(int typeCode, int rowType, int item) {
    int key = 0;
    const bool known = ItemKey(item, &key);
    const char* fallback = nullptr;
    const char* found = nullptr;
    ForRows(typeCode, rowType, [&](const EquipRow& row) {
        if (!row.file) return true;
        if (known && row.key == key) {
            found = row.file;
            return false;
        }
        if (row.key == -1) fallback = row.file;
        return true;
    });
    return found ? found : fallback;
}

}  // namespace

const char* CPlayer::ChooseBodyModel() {
    const GameMain& gm = CurrentGameMain();
    const bool stageBody = gm.mapNo == 735 && gm.actionLock;
    const char* chosen = nullptr;
    const char* fallback = nullptr;
    ForRows(typeCode, kBodyRow, [&](const EquipRow& row) {
        if (!row.file) return true;
        if (row.key == equipItems[1] || (stageBody && row.key == gm.mapNo)) {
            chosen = row.file;
            return false;
        }
        if (row.key == -1 && !fallback) fallback = row.file;
        return true;
    });
    return chosen ? chosen : fallback;
}

void CPlayer::ApplyBodyModel(int) {
    const char* file = modelRoot ? ChooseBodyModel() : nullptr;
    if (!file) return;
    modelRoot->Load(file, 1, 1);
    modelRoot->RaiseTextureKeepLevel(1);
}

void CPlayer::AttachAddonParts(int) {
    int key = 0;
    const bool known = ItemKey(equipItems[0], &key);
    HangParts(*this, kAddonRow, known, key, "#ADDON");
}

void CPlayer::AttachAccessoryParts(int, int k) {
    if (k < 0 || k > 1) return;
    HangParts(*this, kAccessoryRow, true, equipItems[2 + k], "#ADDAON");
}

void CPlayer::BindSparkleNodes(int) {
    for (CObj*& n : sparkleNodes) n = nullptr;
    if (!modelRoot) return;
    auto fill = [&](const EquipRow& row) {
        if (row.sparkleSlot <= 3 && !sparkleNodes[row.sparkleSlot] && row.node)
            sparkleNodes[row.sparkleSlot] = modelRoot->FindNode(row.node);
        return true;
    };
    ForRows(typeCode, kSparkleRow, [&](const EquipRow& row) { return row.key == equipItems[0] ? fill(row) : true; });
    ForRows(typeCode, kSparkleRow, [&](const EquipRow& row) { return row.key == -1 ? fill(row) : true; });
}

const char* CPlayer::FindEquipModelType0(int item) {
    return FindModel(typeCode, kBodyRow, item <= -2 ? equipItems[1] : item);
}

const char* CPlayer::FindEquipModelType1(int item) {
    return FindModel(typeCode, kAddonRow, item <= -2 ? equipItems[0] : item);
}

const char* CPlayer::FindEquipModelType3(int item, int k) {
    if (k < 0 || k > 1) return nullptr;
    return FindModel(typeCode, kAccessoryRow, item <= -2 ? equipItems[2 + k] : item);
}

void CPlayer::PushAfterImage(uint8_t value) {
    const int i = afterNext % 3;
    afterImages[i].CopyMatrices();
    afterLife[i] = afterStart[i] = value;
    afterNext = static_cast<uint8_t>(i == 2 ? 0 : i + 1);
}
