#pragma once
// The menus' touch list controls, as far as the touch panels call them.
class TouchPanels;

class CTouchList {
public:
    // Resets the four touch list slots and their input lock.
    static void Init(TouchPanels& panels);
    // Per-frame touch and scroll update of one slot (-1 = all).
    static void Update(TouchPanels& panels, int slot);
};
