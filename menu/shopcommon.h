#pragma once
// What the shop's windows share: the field they trade in, small window
// helpers, the exit and OK hit ids, the refusal notices, the money.
#include <algorithm>
#include <cstdint>

#include "field/gamemain.h"
#include "menu/diarylist.h"
#include "menu/menugame.h"
#include "menu/shopmenu.h"

namespace shopmenu {

// Game texts (code page 936): "所持金不足。", "持有数已达上限，所以无法取得。"
inline constexpr const char* kNoMoney = "\xcb\xf9\xb3\xd6\xbd\xf0\xb2\xbb\xd7\xe3\xa1\xa3";
inline constexpr const char* kNoRoomGet =
    "\xb3\xd6\xd3\xd0\xca\xfd\xd2\xd1\xb4\xef\xc9\xcf\xcf\xde\xa3\xac\xcb\xf9\xd2\xd4\xce\xde\xb7\xa8\xc8\xa1\xb5\xc3\xa1\xa3";

inline constexpr int kExitId = 1, kOkId = 4;

inline GameMain* ShopField() { return FindCurrentGameMain(); }

inline void ShowText(CZumoWindowBase* w, const char* name, const char* text) {
    if (CZumoWindowBase* c = ChildNamed(w, name)) c->SetText(text);
}

inline void Show(CZumoWindowBase* w, int on, int instant = 0) {
    if (w) w->SetOpen(on, instant, 1);
}

inline const char* ItemName(GameMain& gm, int item) {
    const ItemData* row = gm.GetItemRow(item);
    return row && row->name ? row->name : "";
}

// The pad is read while the menu takes input; in pointer mode only cancel is.
inline bool ShopPadReadable(const CZumoWindowBase* w) { return !MenuPointerMode() && w->CanInput(); }
inline bool ShopCancelPressed(const CZumoWindowBase* w) {
    return (MenuPointerMode() || w->CanInput()) && MenuPressed(kBtnCancel);
}

// A refusal: sound 6 and a notice.
inline void ShopNotice(GameMain& gm, const char* text) {
    MenuPlaySE(6);
    gm.OpenYesNo(text, nullptr, nullptr, 0, 7, 1, 0, 10, 0, 0);
}

inline bool ShopAsk(GameMain& gm, const char* text) { return gm.OpenYesNo(text, nullptr, nullptr, 0, 7, 0, 0, 10, 0, 0) == 1; }

inline int64_t Money(GameMain& gm) { return static_cast<int64_t>(gm.fieldState.gold); }

inline void Pay(GameMain& gm, int64_t amount) {
    gm.fieldState.gold = static_cast<uint32_t>(std::max<int64_t>(Money(gm) - amount, 0));
}

}  // namespace shopmenu
