#pragma once
// Automatic equipment: the strongest weapon and armour a member owns and
// can wear, by base value, and between copies of one row by material total.

class GameMain;

struct StrongestEquipment {
    int weapon = -1;  // item ids, -1 none
    int armour = -1;
};

// Walks the items in id order from what the member wears now. Accessories
// are not considered.
StrongestEquipment FindStrongestEquipment(GameMain& gm, int member);
// Puts the strongest weapon and armour on the member where they differ
// from what it wears; 1 when anything changed.
int EquipStrongest(GameMain& gm, int member);
