#pragma once
// Positional sound effects started by characters on the worker threads.
#include "core/mathlib.h"

// Sound effect id at position with volume (0..100) and pitch (1.0 normal).
int PlaySE3DAt(int id, const Vector4& position, int volume, float pitch);
