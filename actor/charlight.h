#pragma once
// A character's light record: one per light entry of its object set, bound
// to the model node the entry names. The light step pulses it (phase) and
// the orders and script commands change its copy of the entry.
#include "actor/motion/objset.h"

struct CObj;

struct CharLight {
    CObj* node;      // the node named by the entry; null when the model lacks it
    float work[3];   // 0 when built
    float phase;     // random, 0 .. 2 pi
    SLightSet entry;  // copy of the set's entry, enabled (state 1)
};
