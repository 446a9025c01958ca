// The five mix menus: recipes, the mix limit, the recipe panel and the
// mix itself.
#include "menu/shopmenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/playrecords.h"
#include "menu/itemlist.h"
#include "menu/listrows.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/shopcommon.h"

using namespace shopmenu;

namespace {

// "素材不足。"
constexpr const char* kNoMaterial = "\xcb\xd8\xb2\xc4\xb2\xbb\xd7\xe3\xa1\xa3";
// The mix kinds' questions: "要制作吗？", "要强化吗？", "要调配吗？", "要精炼吗？", "要交换吗？".
constexpr const char* kMixQuestions[kShopMixKinds] = {
    "\xd2\xaa\xd6\xc6\xd7\xf7\xc2\xf0\xa3\xbf", "\xd2\xaa\xc7\xbf\xbb\xaf\xc2\xf0\xa3\xbf",
    "\xd2\xaa\xb5\xf7\xc5\xe4\xc2\xf0\xa3\xbf", "\xd2\xaa\xbe\xab\xc1\xb6\xc2\xf0\xa3\xbf",
    "\xd2\xaa\xbd\xbb\xbb\xbb\xc2\xf0\xa3\xbf"};
// "「%s」%s", "「%s×%d」%s" and the recipe panel's "%s×%d".
constexpr const char* kMixOne = "\xa1\xb8%s\xa1\xb9%s";
// The arguments are name, count and question, in that order. kMixOne takes the same ones without
// the count, so both must stay in step with FormatConfirmText.
constexpr const char* kMixMany = "\xa1\xb8%s\xa1\xc1%d\xa1\xb9%s";
constexpr const char* kTimes = "%s\xa1\xc1%d";

// The recipe of an item (its base item's row for a generated one).
const MixEntry* RecipeOf(GameMain& gm, int item) {
    const ItemData* row = gm.GetItemRow(item);
    CGame* game = CurrentGame();
    // A null result covers an item without a row, a negative row id and no running game.
    // ShopMixLimit and PayForItems then treat the item as costing nothing and needing no
    // materials.
    return row && row->id >= 0 && game ? game->tables.GetMixEntry(row->id) : nullptr;
}

// A recipe slot is in use only when both tests pass. Requiring a positive count also keeps the
// division in ShopMixLimit away from zero.
bool TakesPart(const MixEntry& m, int i) { return m.items[i] >= 0 && m.counts[i] > 0; }

}  // namespace

// Money, materials and room are checked in that order, and the first to fail names the refusal.
// With 1250 money, a cost of 100, 7 owned of a material needing 2 and room for 5, the bounds are
// 12, 3 and 5, so the answer is 3. An allowed result is at least 1, because each check has already
// shown that one piece fits.
ShopLimit ShopMixLimit(GameMain& gm, int item) {
    const MixEntry* recipe = RecipeOf(gm, item);
    const int64_t cost = recipe ? recipe->cost : 0, have = Money(gm);
    if (have < cost) return {kShopNoMoney, 0};
    // A free recipe has no cost to divide by, so it starts from 999 and leaves materials and room
    // to lower that.
    int64_t most = cost > 0 ? have / cost : 999;
    for (int i = 0; recipe && i < 4; ++i) {
        if (!TakesPart(*recipe, i)) continue;
        const int owned = gm.GetItemCount(recipe->items[i]);
        if (owned < recipe->counts[i]) return {kShopNoMaterial, 0};
        most = std::min<int64_t>(most, owned / recipe->counts[i]);
    }
    const int room = gm.GetItemRoomLeft(item);
    if (room < 1) return {kShopNoRoom, 0};
    return {kShopAllowed, static_cast<int>(std::min<int64_t>(room, most))};
}

bool ShopMixEntryOffered(GameMain& gm, const ShopEntry& e, int kindIndex) {
    // An entry whose last is 0 fits every kind. Otherwise it must equal the kind's bit, such as 32
    // for index 2.
    if (!ShopEntryOffered(gm, e) || (e.last != 0 && e.last != (8 << kindIndex))) return false;
    if (kindIndex == 1) {
        // Awakening needs the magic item it starts from.
        const MixEntry* recipe = RecipeOf(gm, e.id);
        // Not owning the item of the first slot hides the entry altogether. Shortages in the other
        // slots leave it listed, and ShopMixLimit refuses it later.
        if (!recipe || recipe->items[0] < 0 || gm.GetItemCount(recipe->items[0]) < 1) return false;
    }
    return true;
}

void CZumoShopMixMenuSub::BindChildren() {
    // Set before the base class binds, because TabMode, IsOffered, InitSelection and so the whole
    // choice of entries depend on it. The clamp keeps a stray layout value within the five kinds.
    kindIndex = std::clamp(userValue, 0, kShopMixKinds - 1);
    CZumoShopBuyMenuSub::BindChildren();
}

bool CZumoShopMixMenuSub::IsOffered(GameMain& gm, const ShopEntry& e) { return ShopMixEntryOffered(gm, e, kindIndex); }

ItemSubEntry CZumoShopMixMenuSub::InitSelection() { return ItemSubEntry{3 + kindIndex, -1, -1}; }

const std::vector<ShopEntry>* CZumoShopMixMenuSub::GetEntries(GameMain& gm) {
    return gm.selectedShop ? &gm.selectedShop->recipes : nullptr;
}

// ---------------------------------------------------------------- mix info

void CZumoShopMixInfo::Set(int item, int count) {
    // Draw reads this to place the material icons, so it is stored even when no texts can be
    // looked up.
    shown = item;
    GameMain* gm = ShopField();
    const MixEntry* recipe = gm && item >= 0 ? RecipeOf(*gm, item) : nullptr;
    char text[256] = "";
    if (gm && item >= 0) {
        if (count >= 2) std::snprintf(text, sizeof text, kTimes, ItemName(*gm, item), count);
        else std::snprintf(text, sizeof text, "%s", ItemName(*gm, item));
    }
    ShowText(this, "ITEMNAME", text);
    for (int i = 0; i < 4; ++i) {
        char nameKey[16], numKey[16], num[64] = "";
        std::snprintf(nameKey, sizeof nameKey, "MATNAME%d", i + 1);
        std::snprintf(numKey, sizeof numKey, "MATNUM%d", i + 1);
        const char* name = "";
        if (recipe && TakesPart(*recipe, i)) {
            const int owned = gm->GetItemCount(recipe->items[i]);
            // The need grows with the chosen count, and a count below 1 is shown as one piece.
            // Three pieces at 2 each with 7 owned read 7/6.
            const int need = std::max(count, 1) * recipe->counts[i];
            name = ItemName(*gm, recipe->items[i]);
            std::snprintf(num, sizeof num, "#%dc%3d/%3d", owned < recipe->counts[i] ? 900 : 999, owned, need);
        }
        // Unused slots are written too, with empty strings, so that nothing of the previous recipe
        // stays on the panel.
        ShowText(this, nameKey, name);
        ShowText(this, numKey, num);
    }
}

void CZumoShopMixInfo::Draw(MenuCanvas& canvas) {
    // Taken before the base Draw, so the test below uses the state from before that call.
    const bool drawn = updated != 0;
    CZumoWindowBase::Draw(canvas);
    GameMain* gm = ShopField();
    if (!drawn || alpha <= 0.001f || !gm || shown < 0) return;
    const MixEntry* recipe = RecipeOf(*gm, shown);
    if (!recipe) return;
    float a = alpha;
    // The icons are drawn by hand and need their own blend during a take-over. From alpha 0 to 1,
    // a count of 3 gives 3/7, about 0.43.
    if (takeOverCount >= 0 && takeOverCount < 7) {
        const float t = static_cast<float>(takeOverCount) / 7.0f;
        a = takeOverAlpha + (alpha - takeOverAlpha) * t;
    }
    for (int i = 0; i < 4; ++i) {
        if (!TakesPart(*recipe, i)) continue;
        char key[16];
        std::snprintf(key, sizeof key, "MATNAME%d", i + 1);
        const CZumoWindowBase* name = FindChildByName(key, 0);
        const ItemData* row = gm->GetItemRow(recipe->items[i]);
        if (name && row) gm->DrawIcon(row->icon, name->rect[0] - 48.0f, name->rect[1] - 4.0f, a, 3.0f);
    }
}

// ---------------------------------------------------------------- mix menu

void CZumoShopMixMenu::BindChildren() {
    CZumoShopBuyMenu::BindChildren();
    // A child that is absent or of another class leaves a null pointer here, which is why the
    // users of mixInfo and sub test them.
    mixInfo = dynamic_cast<CZumoShopMixInfo*>(ChildNamed(this, "MIXINFO"));
    sub = dynamic_cast<CZumoShopMixMenuSub*>(ChildNamed(this, "MIXMENU"));
}

int CZumoShopMixMenu::EntryKind() const { return 3 + (sub ? sub->kindIndex : 0); }

void CZumoShopMixMenu::ReturnToList() {
    CZumoShopBuyMenu::ReturnToList();
    Show(mixInfo, 1);
    Show(charas, 0);
}

void CZumoShopMixMenu::EnterCountSelect(int entryKind) {
    CZumoShopBuyMenu::EnterCountSelect(entryKind);
    Show(mixInfo, 1);
    Show(charas, 0);
}

void CZumoShopMixMenu::EnterCharaSelect() {
    // The recipe panel and the party list replace each other: this state shows the party, the list
    // and count states show the recipe. The swap precedes the base call so that the party list is
    // already shown when the selection begins.
    Show(mixInfo, 0);
    Show(charas, 1);
    CZumoShopBuyMenu::EnterCharaSelect();
}

void CZumoShopMixMenu::OnCursorItem(int item) {
    CZumoShopBuyMenu::OnCursorItem(item);
    if (mixInfo) mixInfo->Set(item, 1);
}

ShopLimit CZumoShopMixMenu::Limit(int item) {
    GameMain* gm = ShopField();
    return gm ? ShopMixLimit(*gm, item) : ShopLimit{kShopNoMoney, 0};
}

int CZumoShopMixMenu::GetTotalPrice(int item, int count) {
    // Asking for the price also refreshes the recipe panel, which keeps the needed amounts in step
    // with the count being priced.
    if (mixInfo) mixInfo->Set(item, count);
    return CZumoShopBuyMenu::GetTotalPrice(item, count);
}

const char* CZumoShopMixMenu::RefusalText(int refusal) const {
    // Any code other than the two named ones, including kShopAllowed, gets the money text.
    return refusal == kShopNoRoom ? kNoRoomGet : refusal == kShopNoMaterial ? kNoMaterial : kNoMoney;
}

void CZumoShopMixMenu::FormatConfirmText(char* out, int size, int item, int count, int* sound) {
    GameMain* gm = ShopField();
    const char* name = gm ? ItemName(*gm, item) : "";
    const char* question = kMixQuestions[std::clamp(EntryKind() - 3, 0, kShopMixKinds - 1)];
    if (count < 2) std::snprintf(out, static_cast<size_t>(size), kMixOne, name, question);
    else std::snprintf(out, static_cast<size_t>(size), kMixMany, name, count, question);
    *sound = 14;
}

void CZumoShopMixMenu::PayForItems(int item, int count) {
    GameMain* gm = ShopField();
    if (!gm) return;
    const MixEntry* recipe = RecipeOf(*gm, item);
    // Widened to 64 bits before multiplying, so that a large count times the cost cannot overflow
    // an int. The count is expected to lie within what Limit returned, as nothing is checked again
    // here.
    Pay(*gm, static_cast<int64_t>(count) * (recipe ? recipe->cost : 0));
    for (int i = 0; recipe && i < 4; ++i)
        if (TakesPart(*recipe, i)) gm->ConsumeItem(recipe->items[i], count * recipe->counts[i]);
    // The money window keeps its own copy of the amount, so it has to be told after the payment.
    if (money) money->SetMoney(static_cast<int>(gm->fieldState.gold));
}
