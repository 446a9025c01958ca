#pragma once
// A character template: the data of the first monster spawned under a name,
// copied into later monsters of that name or type code. The game's
// "StatusMgr" pool holds up to 128.
#include <cstdint>

class CCharMgr;

struct CharTemplate {
    char name[10];  // the spawn name
    char modelKey[10];
    char displayName[24];
    int32_t typeCode;
    float maxHp;
    float stats[4];  // attack, defence, experience, gold
    float speed;
    float accel;
    float decel;
    float maxSpeed;
    float turnFactor;
    float walkMul;
    float runMul;
    float collR;
    float shadowSize;
    float weight;
    float sightRange, sightAngle, chaseRange, chaseAngle;
    float levelRevision;
    float leashRange;
    int32_t stunPiyoReg, piyoSubNorm, piyoSubStun;
    float acStartTime, acEndTime;
    int32_t deadEffect, weakEffect;
    int32_t sizeClass;
    uint8_t attributes[12];
    int32_t spawnWords[10];
    int16_t dropTable[16];
    int16_t stunDef;
    int16_t chasePatience;
    uint8_t level;
    uint8_t deadJump;
    uint8_t acEndDisappear;
    char deathEffectNodeName[64];
    int32_t sabWord0, sabWord1, sabWord2;
    float waterTop;
    void* cueBlock;  // owned by the template, shared by its characters
    int32_t references;
};

// Copies the first template of the type code into the character (nothing
// when no template has it).
void CopyTemplateData(int32_t typeCode, CCharMgr* chr);
