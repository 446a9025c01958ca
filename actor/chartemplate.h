#pragma once
// A character template: the data of the first monster spawned under a name,
// copied into later monsters of that name or type code. The game's
// "StatusMgr" pool holds up to 128.
#include <cstdint>

class CCharMgr;
struct CharImage;

struct CharTemplate {
    static constexpr int kNameChars = 9;  // names and model keys: at most 9 characters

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
    // The name folded to lower case in two zero-padded words: the spawn
    // compares a name with every template before the one it finds.
    uint64_t foldedName[2];
    // Whether the type code's class is a monster: -1 until the first spawn
    // from the template (the class follows from the code alone).
    int8_t monsterClass;
    // The first character made from the template, as made: later ones are
    // copies of its bytes (null when its class cannot be copied so). Its
    // room (imageRoom bytes) follows the record in the same block, so it goes
    // wherever the record goes.
    CharImage* image;
    uint32_t imageRoom;
    uint8_t imageTaken;
};

// == The factory ==
// The object of the class the type code gives, made in the arrange pool;
// null when the pool is full. Neither typeCode nor kind is set.
CCharMgr* CreateCharObject(int32_t typeCode);
// The bytes of a character just made by the factory (and a template), to
// make its like by one copy rather than a construction: only for the classes
// whose fresh object is the same wherever it lies, but for its own address
// and the game's services. CharImageRoom: the room (16-byte aligned) an image
// of chr's class takes, 0 for any other class. TakeCharImage writes it there;
// null when chr's class needs other room.
uint32_t CharImageRoom(const CCharMgr* chr);
CharImage* TakeCharImage(const CCharMgr* chr, void* room, uint32_t roomSize);
// A character holding the image's bytes, in the arrange pool; null when the
// pool is full.
CCharMgr* CreateCharFromImage(const CharImage* image);
// A template from the character's data under name (cut to 9 characters),
// with one reference; null (the character is kept) when the pool is full.
CharTemplate* RegisterCharTemplate(const char* name, int32_t typeCode, CCharMgr* chr);
// Copies the first template of the code into the character; nothing when none has it.
void CopyTemplateData(int32_t typeCode, CCharMgr* chr);
void ApplyTemplate(const CharTemplate* t, int32_t typeCode, CCharMgr* chr);
// A character from the first template whose name equals name (cut to 9
// characters, any case), with a reference more; null when none or the pool is full.
// `used`, when given, receives the template.
CCharMgr* CreateCharFromTemplate(const char* name, CharTemplate** used = nullptr);
CharTemplate* FindCharTemplateByType(int32_t typeCode);
// Drops a reference of every template of the code, the last first; frees those
// left without one (all of them with force). 0 none had the code, 1 none
// freed, 2 at least one freed.
int ReleaseCharTemplates(int32_t typeCode, int force);
// Frees the templates of codes no live character uses (party codes 1..6 stay).
void ReleaseUnusedCharTemplates();
void ReleaseAllCharTemplates();
int CharTemplateCount();
CharTemplate* CharTemplateAt(int i);
