#pragma once
// The party character classes, as far as the factory makes them: each is a
// player character; their own skills and behaviour come with the party.
#include "actor/player.h"

class CTumo : public CPlayer {};
class CWurl : public CPlayer {};
class CPelru : public CPlayer {};
class CLorv : public CPlayer {};
class COvimara : public CPlayer {};
class CTalvene : public CPlayer {};
class CVosk : public CPlayer {};
