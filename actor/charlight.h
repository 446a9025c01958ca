#pragma once
// A character's light: a light fixed to a node of the character's model
// whose radius, attenuation and brightness pulse along sine waves and which
// goes dark in daytime unless it is always lit. The binding builds one per
// light entry of the object set; the pre-calculation advances them.
#include <cstdint>

#include "actor/motion/objset.h"

struct CObj;
class GameMain;

struct CharLight {
    CObj* node;  // null: never advanced
    float radius;
    float attenuation;
    float brightness;
    float phase;  // running time of the waves, in character time steps
    SLightSet def;  // the character's own copy of the set's entry

    // node, the three values 0, a random phase in [0, 2 pi) and the
    // entry with state 1.
    void Build(CObj* lightNode, const SLightSet& entry);
    void SetState(int state, int alwaysLit);
    void SetRadius(float base, float amplitude, float frequency);
    void SetAttenuate(float base, float amplitude, float frequency);
    void SetBrightness(float base, float amplitude, float frequency);
    // Bytes 0..255 (the low 8 bits of each value).
    void SetColor(int r, int g, int b);
    void Update(float timeStep, GameMain& field);
};

// The shared sine table read at the light waves' index rule.
float LightSine(float x);
