#pragma once
// The exit-time leak check and the GL driver. The driver is a module the GL
// library loads and unloads again before the process ends; the blocks it
// keeps then look leaked, with no module to name them by. Keeping the driver
// loaded keeps its blocks reachable and its frames named, and the leak check
// is told to pass over blocks the driver made, and only those.

namespace plat {

// Marks the GL driver modules now loaded (Mesa's "*_dri.so", "libgallium*")
// so they stay until the process ends. Called once a GL context exists.
void KeepGraphicsDriverLoaded();

// The leak check's suppressions: the driver's modules.
const char* DriverLeakSuppressions();

}  // namespace plat
