#pragma once
// The menu layout table "text/menudef" (textures, window blocks and their
// element rows) that the menu window factory builds windows from.
class C3DKV2;

// Reads the layout from the compiled twin of path; 1 when read.
int LoadMenuLayout(const char* path, C3DKV2* kernel, void* textures);
void ReleaseMenuLayout();
