#pragma once
// fieldrun's watch over the map's small mechanisms: levers, push boxes, warp
// and memory points print what changed about them each frame; and the
// party can be hurt at a frame, so that a rest spot has something to heal.
#include <cstdint>
#include <string>
#include <vector>

class CGame;

class MechanismWatch {
public:
    // Prints, after a frame, every lever that flipped, every push box that
    // started or ended a slide, every warp point that healed the party or
    // entered the discovered set, every memory point that lit up or flashed
    // one of its pictures.
    void Frame(CGame& game);

private:
    struct Seen {
        const void* object;
        int32_t a, b;  // per class: the words compared between frames
    };
    Seen& Find(const void* object, int32_t a, int32_t b);
    std::vector<Seen> seen_;
    uint32_t mapChanges_ = 0xFFFFFFFFu;
};

// "--hurt F:N;...": N HP taken from each party member on the field before
// field frame F.
struct PartyHurt {
    int frame = 0;
    float amount = 0.0f;
};
// False when malformed (F negative, N not above 0); "F:all" fells the party.
bool ParsePartyHurts(const std::string& text, std::vector<PartyHurt>* out);
// Takes amount HP (leaving at least 1) from each party member on the field
// and prints the party's HP.
void HurtParty(CGame& game, float amount);
// Fills the active members' HP (a map survey that a fight would otherwise end).
void FillPartyHp(CGame& game);
