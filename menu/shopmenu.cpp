// The shop's top menu: one button per offered service with its help line
// and a preview of the service, and the factory of the shop's windows.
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

// Game texts (code page 936).
// "　购买物品。" and the other service help lines.
constexpr const char* kHelpBuy = "\xa1\xa1\xb9\xba\xc2\xf2\xce\xef\xc6\xb7\xa1\xa3";
constexpr const char* kHelpAccessory = "\xa1\xa1\xca\xb9\xd3\xc3\xcb\xd8\xb2\xc4\xd6\xc6\xd7\xf7\xc5\xe4\xca\xce\xa1\xa3";
constexpr const char* kHelpAwaken = "\xa1\xa1\xca\xb9\xd3\xc3\xcb\xd8\xb2\xc4\xbb\xbd\xd0\xd1\xc4\xa7\xb7\xa8\xbe\xdf\xa1\xa3";
constexpr const char* kHelpCompound = "\xa1\xa1\xca\xb9\xd3\xc3\xcb\xd8\xb2\xc4\xb5\xf7\xc5\xe4\xd2\xa9\xce\xef\xa1\xa3";
constexpr const char* kHelpRefine =
    "\xa1\xa1\xbd\xab\xbf\xf3\xca\xaf\xbe\xab\xc1\xb6\xb3\xc9\xbd\xf0\xca\xf4\xa1\xa4\xb1\xa6\xca\xaf\xa1\xa3";
constexpr const char* kHelpExchange =
    "\xa1\xa1\xbd\xab\xcb\xd8\xb2\xc4\xbd\xbb\xbb\xbb\xb3\xc9\xc6\xe4\xcb\xfc\xcb\xd8\xb2\xc4\xa1\xa3";
constexpr const char* kHelpTemper =
    "\xa1\xa1\xca\xb9\xd3\xc3\xcb\xd8\xb2\xc4\xc7\xbf\xbb\xaf\xce\xe4\xc6\xf7\xa1\xa4\xb7\xc0\xbe\xdf\xa1\xa3";
constexpr const char* kHelpSell = "\xa1\xa1\xb3\xf6\xca\xdb\xce\xef\xc6\xb7\xa1\xa3";
// The key-setting lines of element ids 123..128.
constexpr const char* kHelpKeys[6] = {
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xb9\xa5\xbb\xf7\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xbb\xd8\xb1\xdc\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xb7\xc0\xd3\xf9\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xbb\xbb\xc8\xcb\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\x45XTRA\xbc\xbc\xc4\xdc\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xbc\xbc\xc4\xdc\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
};
// Used as the second caption line, for element id 128 alone.
constexpr const char* kHelpSkillKeyNote =
    "\xa1\xa1\xa3\xa8\xd6\xbb\xc4\xdc\xc9\xe8\xd6\xc3\xce\xaa\xa3\xcc\xbc\xfc\xa1\xa4\xa3\xd2\xbc\xfc\xa1\xa3\xa3\xa9";

// Top-menu services in layout-table order of element ids 129..136.
struct Service {
    // Child name of the button in the top menu. The layout may lack it, so users of the lookup
    // check for null.
    const char* button;
    // id is matched against a button's elementId for help, preview and opening; bit is tested
    // against the shop's flags.
    int32_t id, bit;
    const char* help;
    // Name of the window that OpenMenu receives when the service is chosen.
    const char* opens;
    // Name of the child shown beside the buttons while this service is focused.
    const char* preview;
};
// The row index is shared with the previews, buttons and slots arrays, so their entries belong
// together by position.
constexpr Service kServices[8] = {
    {"BUYBTN", 129, kShopBuy, kHelpBuy, "SHOPBUYMENU", "BUYMENU"},
    {"ACREATEBTN", 130, kShopAccessory, kHelpAccessory, "SHOPAMIXMENU", "AMIXMENU"},
    {"MADDBTN", 131, kShopAwaken, kHelpAwaken, "SHOPMMIXMENU", "MMIXMENU"},
    {"COMPOUNDBTN", 132, kShopCompound, kHelpCompound, "SHOPDMIXMENU", "DMIXMENU"},
    {"REFINEBTN", 133, kShopRefine, kHelpRefine, "SHOPRMIXMENU", "RMIXMENU"},
    {"EXCHANGEBTN", 134, kShopExchange, kHelpExchange, "SHOPEMIXMENU", "EMIXMENU"},
    {"TEMPERBTN", 135, kShopTemper, kHelpTemper, "SHOPTEMPERMENU", "TEMPERMENU"},
    {"SELLBTN", 136, kShopSell, kHelpSell, "SHOPSELLMENU", "SELLMENU"},
};

}  // namespace

// Closes the gaps left by services the shop does not offer. With slots at 100, 196 and 292 and the
// middle one not offered, outY becomes 100, NAN and 196. Both output arrays need room for count
// entries, and the result is -1 if nothing is offered.
int LayOutShopServices(const ShopServiceSlot* slots, int count, int offered, float* outY, int* order) {
    for (int i = 0; i < count; ++i) order[i] = i;
    // Sorting indices leaves the slots in place, and the stable sort keeps table order for equal
    // heights.
    std::stable_sort(order, order + count, [&](int a, int b) { return slots[a].y < slots[b].y; });
    // The column starts at the topmost slot even if that service is not offered, so the first
    // visible button moves up into its place.
    float y = count > 0 ? slots[order[0]].y : 0;
    int first = -1;
    for (int p = 0; p < count; ++p) {
        const int i = order[p];
        if (offered & slots[i].bit) {
            outY[i] = y;
            y += 96.0f;
            if (first < 0) first = p;
        } else {
            // NAN marks a slot to hide; Setup tests for it with isnan, as NAN never compares
            // equal.
            outY[i] = NAN;
        }
    }
    return first;
}

// Always sets the second line, to an empty text unless the id is 128. Returns null for an id that
// is neither a key setting nor a service.
const char* ShopHelpText(int elementId, const char** second) {
    *second = "";
    if (elementId >= 123 && elementId <= 128) {
        if (elementId == 128) *second = kHelpSkillKeyNote;
        // Ids 123 to 128 map to indices 0 to 5, so 125 reads entry 2.
        return kHelpKeys[elementId - 123];
    }
    for (const Service& s : kServices)
        if (s.id == elementId) return s.help;
    return nullptr;
}

void CZumoShopTopMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    for (int i = 0; i < 8; ++i) {
        previews[i] = ChildNamed(this, kServices[i].preview);
        // Every preview starts closed without a transition; ShowPreview later opens the one that
        // is wanted.
        Show(previews[i], 0, 1);
    }
    caption = dynamic_cast<CZumoItemCaption*>(ChildNamed(this, "ITEMCAPTION"));
}

void CZumoShopTopMenu::Setup() {
    CZumoWindowBase::Setup();
    GameMain* gm = ShopField();
    // Without a selected shop no flag is set, so all the service buttons end up hidden.
    const int offered = gm && gm->selectedShop ? gm->selectedShop->flags : 0;
    ShopServiceSlot slots[8];
    CZumoWindowBase* buttons[8];
    for (int i = 0; i < 8; ++i) {
        buttons[i] = ChildNamed(this, kServices[i].button);
        // A button missing from the layout gets bit 0, which no flags can match, and a height that
        // sorts it behind the real ones. It therefore takes no room in the column.
        slots[i] = {buttons[i] ? kServices[i].bit : 0, buttons[i] ? buttons[i]->info.y : 1e9f};
    }
    float ys[8];
    int order[8];
    const int first = LayOutShopServices(slots, 8, offered, ys, order);
    for (int i = 0; i < 8; ++i) {
        if (!buttons[i]) continue;
        // Hidden services close at once; the others only move vertically and keep their horizontal
        // position.
        if (std::isnan(ys[i])) buttons[i]->SetOpen(0, 1, 1);
        else buttons[i]->info.y = ys[i];
    }
    previewed = nullptr;
    helpShown = -1;
    // The next Update skips the pad once, so a press still reported as the menu opens does not
    // decide or cancel straight away.
    inputRests = 1;
    if (first >= 0) ShowPreview(buttons[first]);
}

// Closes all previews and opens the one whose service id matches the button. A null button or an
// unknown id matches nothing and leaves them all closed.
void CZumoShopTopMenu::ShowPreview(CZumoWindowBase* button) {
    previewed = button;
    for (CZumoWindowBase* p : previews) Show(p, 0);
    int service = -1;
    for (int i = 0; i < 8 && button; ++i)
        if (button->info.elementId == kServices[i].id) service = i;
    if (service >= 0 && previews[service]) {
        Show(previews[service], 1);
        // The sell list is filled again on each showing, since what the player holds may have
        // changed since the last one.
        if (auto* sell = dynamic_cast<CZumoShopSellMenuSub*>(previews[service])) sell->Rebuild();
        // The mixing preview with kindIndex 1 starts on tab 4. BuildList is called directly so
        // that the list already matches the tab, rather than waiting for the pane's own update to
        // notice the change.
        if (auto* mix = dynamic_cast<CZumoShopMixMenuSub*>(previews[service]); mix && mix->kindIndex == 1 && mix->tab) {
            mix->tab->Select(4);
            mix->BuildList();
        }
    }
    // Previews are only for looking at, so all are made inactive, including the one just opened.
    for (CZumoWindowBase* p : previews)
        if (p) p->SetActive(0, 0, 1);
}

CZumoWindowBase* CZumoShopTopMenu::HitTest(int key, int gesture, int phase, int value) {
    return pending.Test(this, key, gesture, phase, value);
}

// Works in a fixed order: children, input, help line, pending hit, preview. Pad input becomes a
// pending hit first, so taps and keys share the code that opens a service. A nonzero result from
// the base update ends the pass early.
int CZumoShopTopMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (r) return r;
    CZumoWindowBase* focused = nullptr;
    for (const Service& s : kServices)
        if (CZumoWindowBase* b = ChildNamed(this, s.button); b && b->IsOpen() && b->IsFocused()) focused = b;
    // 1. Input.
    const bool rests = inputRests != 0;
    // The rest lasts for one pass; the local copy still holds it for the test below.
    inputRests = 0;
    if (!rests && !(MenuFieldFlags() & 8)) {
        // Cancel is tested first and needs no focused button, while confirm does. The focused
        // button's elementId becomes the hit id, which the service loop later compares.
        if (ShopCancelPressed(this)) pending.Set(kExitId, 3, ChildNamed(this, "EXITBTN"));
        else if (ShopPadReadable(this) && focused && MenuPressed(kBtnConfirm))
            pending.Set(focused->info.elementId, 3, focused);
    }
    // 2. Help line.
    if (focused && focused->info.elementId != helpShown) {
        const char* second = "";
        const char* first = ShopHelpText(focused->info.elementId, &second);
        if (caption) caption->SetTexts(first, second);
        // Remembering the id means the caption is set only when the focus moves to another button.
        helpShown = focused->info.elementId;
    } else if (!focused && helpShown != -1) {
        // With no button focused the caption is emptied once, and -1 records that.
        if (caption) caption->SetTexts(nullptr, nullptr);
        helpShown = -1;
    }
    // 3. Pending hit.
    if (pending.id >= 0) {
        // Any event moves the focus to the hit button, but only a finished one, event 3, closes
        // the menu or opens a service.
        if (pending.window && pending.window->CanInput()) pending.window->SetFocus(1, 0);
        if (pending.event == 3) {
            if (pending.id == kExitId) {
                MenuPlaySE(1);
                RequestClose();
            }
            // The exit id of 1 lies outside the service ids 129 to 136, so a close request never
            // opens a service as well.
            for (const Service& s : kServices)
                if (pending.id == s.id) {
                    MenuPlaySE(0);
                    if (GameMain* gm = ShopField()) gm->OpenMenu(s.opens, 0, 0, 0, 0, 1);
                }
        }
    }
    // 4. The preview follows the hit button, else the focused one.
    CZumoWindowBase* follow = pending.id >= 0 && pending.id != kExitId ? pending.window : focused;
    // The comparison with previewed avoids closing and reopening the same preview on every pass.
    // If nothing is hit or focused, the last preview stays.
    if (follow && follow != previewed) ShowPreview(follow);
    TickChildTimers(0);
    // The hit was needed up to the preview step, so it is dropped only here.
    pending.Clear();
    return 0;
}

// ---------------------------------------------------------------- factory

namespace {
// The numbers are the class ids passed to the two functions below, so they must not be renumbered.
// 47 and 49 are not handled here: the test answers false and the factory returns null.
enum ShopClass : int {
    kClassShopTop = 34,
    kClassShopBuy = 35,
    kClassShopBuySub = 36,
    kClassShopSell = 37,
    kClassShopSellSub = 38,
    kClassShopMix = 39,
    kClassShopMixSub = 40,
    kClassShopTemper = 41,
    kClassShopTemperSub = 42,
    kClassShopCharaList = 43,
    kClassShopItemNum = 44,
    kClassShopMoney = 45,
    kClassShopTab = 46,
    kClassShopDrum = 48,
    kClassShopMixInfo = 50,
};
}  // namespace

// Must list the same ids as NewShopMenuWindow. An id accepted here but absent there would yield a
// null window.
bool IsShopMenuClass(int classId) {
    switch (classId) {
    case kClassShopTop:
    case kClassShopBuy:
    case kClassShopBuySub:
    case kClassShopSell:
    case kClassShopSellSub:
    case kClassShopMix:
    case kClassShopMixSub:
    case kClassShopTemper:
    case kClassShopTemperSub:
    case kClassShopCharaList:
    case kClassShopItemNum:
    case kClassShopMoney:
    case kClassShopTab:
    case kClassShopDrum:
    case kClassShopMixInfo: return true;
    default: return false;
    }
}

// Creates the window for a class id, or returns null for an id that does not belong to the shop. A
// new shop window needs an enum value, a case here and one in IsShopMenuClass.
CZumoWindowBase* NewShopMenuWindow(int classId) {
    switch (classId) {
    case kClassShopTop: return NewMenuWindow<CZumoShopTopMenu>();
    case kClassShopBuy: return NewMenuWindow<CZumoShopBuyMenu>();
    case kClassShopBuySub: return NewMenuWindow<CZumoShopBuyMenuSub>();
    case kClassShopSell: return NewMenuWindow<CZumoShopSellMenu>();
    case kClassShopSellSub: return NewMenuWindow<CZumoShopSellMenuSub>();
    case kClassShopMix: return NewMenuWindow<CZumoShopMixMenu>();
    case kClassShopMixSub: return NewMenuWindow<CZumoShopMixMenuSub>();
    case kClassShopTemper: return NewMenuWindow<CZumoShopTemperMenu>();
    case kClassShopTemperSub: return NewMenuWindow<CZumoShopTemperMenuSub>();
    case kClassShopCharaList: return NewMenuWindow<CZumoShopCharaList>();
    case kClassShopItemNum: return NewMenuWindow<CZumoShopItemNum>();
    case kClassShopMoney: return NewMenuWindow<CZumoShopMoney>();
    case kClassShopTab: return NewMenuWindow<CZumoShopTab>();
    case kClassShopDrum: return NewMenuWindow<CZumoShopDrumMenu>();
    case kClassShopMixInfo: return NewMenuWindow<CZumoShopMixInfo>();
    default: return nullptr;
    }
}
