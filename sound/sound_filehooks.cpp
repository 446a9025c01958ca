#include "sound/sound_filehooks.h"

// The client does nothing with these yet.
int CSoundOnFileRead(CSound*, const char*, const void*, uint32_t, int, int, int) { return 0; }
int CSoundStub3(CSound*, int, int, int) { return 0; }
int CSoundStub2(CSound*, int, int) { return 0; }
