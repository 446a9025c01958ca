#pragma once
// What the game checks before it starts, so that a wrong start ends with one
// clear line instead of alerts, an invisible window or files written into
// the wrong folder; and the unattended runs' scripted close.
#include <string>

class C3DKV2;

// The folder the game plays: the one given, else the executable's own.
std::string ChosenDataRoot(const std::string& given);

// Empty when the folder holds the game's data (the pack, or the start-up
// files on the disk); otherwise the line, headed by the program's name, that
// names the folder, what is missing and how to make or point at data.
std::string DataFolderProblem(const std::string& root, const std::string& program = "game");

// Empty when a display can be used. Unless the caller chose SDL_VIDEODRIVER
// (an offscreen run is then meant), a driver that shows nothing is refused:
// SDL falls back to one when no display can be reached.
std::string DisplayProblem();

// Empty when a screenshot can be written there as far as can be told before
// the run (its folder exists, the path is no folder).
std::string ScreenshotPathProblem(const std::string& path);

// The touch emulation follows where the picture lies in the window.
void FollowPictureRect(C3DKV2& kernel);

// Asks the window to close as its close button does.
void RequestWindowClose(C3DKV2& kernel);
