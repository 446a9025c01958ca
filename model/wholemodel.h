#pragma once
// A model read whole from one file and built for drawing on its own: the
// pictures and screens that show a single model (no motion files, no map).
struct CObj;

// The model of the file at path (a full path), its materials' textures
// loaded, bones set up and meshes built; streamName names it in the
// reader's reports. Null when the file is missing; a file that cannot be
// read whole raises "damaged model file" with its name and gives null, as
// does one the reader refuses. An empty file gives a root with nothing in it.
CObj* LoadWholeModel(const char* path, const char* streamName);
