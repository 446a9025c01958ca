#pragma once
// The map menu: the 2D window layer of the map screen. The top window holds
// the place name, the layer tabs (153 markers, 154 warp stones), the exit
// button, the two help lines, the set/release button of the navigation
// target and the information window that lists what is known of the marker
// under the cursor. The menu changes no game state: it raises one-update
// close and decide pulses that the map screen reads.
#include <cstdint>

#include "field/ui/automap.h"
#include "menu/menuwindows.h"

class CZumoTab;
class CZumoMapMatWnd;
class CZumoMapMatList;
class CZumoMapSetObjPtBtn;

constexpr int kMapTabMarkers = 153, kMapTabWarp = 154;
constexpr int kMapExitButton = 1, kMapSetButton = 152;

class CZumoMapMenu : public CZumoWindowBase {
public:
    void Setup() override;
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    int GetCurrentTab() const;
    void SelectTab(int key);
    void DisableTab(int key, int showDisabled);
    void SetPlaceName(const char* text);
    void SetMaterialPlace(const char* name, const AutoMap::MapInfo* info);
    void ShowMaterialWindow(int open);
    void SetWarpHelp(int warp);
    void ShowTabs(int open, int instant);
    void ShowExitButton(int open, int instant);
    void SetMarkerButton(int canSet);
    void ShowMarkerButton(int open);
    int GetMarkerButtonMode() const;
    CZumoMapMatList* List() const;

    int32_t closeRequest = 0, decideRequest = 0;
    CZumoTab* tab = nullptr;
    CZumoWindowBase* placeName = nullptr;
    CZumoMapMatWnd* matWnd = nullptr;
    CZumoMapSetObjPtBtn* setButton = nullptr;
    CZumoWindowBase* layerHelp = nullptr;
    CZumoWindowBase* warpHelp = nullptr;
};

class CZumoMapMatWnd : public CZumoWindowBase {
public:
    void BindChildren() override;
    void SetOpen(int on, int instant, int deep) override;
    void SetPlace(const char* name, const AutoMap::MapInfo* info);

    CZumoWindowBase* frame = nullptr;
    CZumoWindowBase* posName = nullptr;
    CZumoWindowBase* posNameBar = nullptr;
    CZumoMapMatList* list = nullptr;
    float baseHeight = 0.0f;
};

class CZumoMapMatList : public CZumoWindowBase {
public:
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void Draw(MenuCanvas& canvas) override;

    int RowCount() const;
    bool IsScrollable() const { return clipBottom < 9999.0f; }
    void AddScroll(float v) { scrollSpeed = 0.7f * v + 0.3f * scrollSpeed; }

    const AutoMap::MarkerGroup* group = nullptr;
    int32_t infoKind = 0;
    int32_t value1 = 0, value2 = 0;
    float scroll = 0.0f, scrollSpeed = 0.0f;
    // Relative to the list: rows drawn between clipTop and clipBottom, drags
    // taken between touchTop and touchBottom.
    float clipTop = -9999.0f, clipBottom = 9999.0f;
    float touchTop = -9999.0f, touchBottom = -9999.0f;
};

class CZumoMapSetObjPtBtn : public CZumoWindowBase {
public:
    void BindChildren() override;
    void SetMode(int canSet);

    CZumoWindowBase* setBtn = nullptr;
    CZumoWindowBase* setText = nullptr;
    CZumoWindowBase* releaseBtn = nullptr;
    CZumoWindowBase* releaseText = nullptr;
    int32_t setMode = 1;
};

// Fits a text element's text into its width (textScaleX) after setting it.
void SetFittedText(CZumoWindowBase* element, const char* text);

// The map menu's classes by layout class id (70..73); null for other ids.
bool IsMapMenuClass(int classId);
CZumoWindowBase* NewMapMenuWindow(int classId);
