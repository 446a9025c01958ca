// File hooks of the sound-server client: the file layer hands it every file
// it has read, and the game pokes it around saves and in its play-time tick.
// Free functions taking the client, so the client class keeps its own layout;
// they stand for CSound::OnFileRead, CSound::Stub3 and CSound::Stub2.
#pragma once

#include <cstdint>

class CSound;

// Right after a file's data was read (module loader, list loader). 0.
int CSoundOnFileRead(CSound* client, const char* path, const void* data, uint32_t size, int word1, int word2,
                     int word3);
// Before each save-data utility request. 0.
int CSoundStub3(CSound* client, int a, int b, int c);
// In the play-time tick. 0.
int CSoundStub2(CSound* client, int a, int b);
