// Process entry: starts the engine core and the file layer (which reads the
// settings), and shuts them down again. The global object and the frame loop
// come with the application shell.
#include <cstdio>

#include "core/config.h"
#include "core/filesystem.h"
#include "libmisc/libcpu.h"

int main(int, char**) {
    CoreSystemInit();
    FileSystemInit();
    std::printf("settings: %s, render size %d x %d\n", ConfigPath(), ConfigRenderWidth(), ConfigRenderHeight());
    FileSystemEnd();
    CoreSystemEnd();
    return 0;
}
