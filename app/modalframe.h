#pragma once
// A frame loop of its own inside a caller's update (the yes/no box): what it
// needs of the frame machinery to keep the game going behind it, frame by
// frame, as the main loop does.
#include <functional>

class CTouchList;

class ModalFrameHost {
public:
    virtual ~ModalFrameHost() = default;
    // Begins a frame (message pump, device recovery): 0 when the window is closing.
    virtual int BeginFrame() = 0;
    // Logic steps of this frame, 1 or 2.
    virtual int FrameSteps() = 0;
    // A frame has been begun and not yet presented (the caller's).
    virtual bool FrameOpen() = 0;
    // Ends and presents the frame the caller is in.
    virtual void PresentCallerFrame() = 0;
    // On a closing path the caller finds its frame open again.
    virtual void ReopenCallerFrame() = 0;
    // The active mode's scene and overlay, then the modal's own drawing.
    virtual void Draw(const std::function<void()>& extra) = 0;
    // One logic step's input: the sound step, the frame counter, the pad,
    // the touch layer and the touch ripples.
    virtual void StepInput() = 0;
    // The active mode's update callback: 0 stops the steps of this frame.
    virtual int UpdateMode(int isLast, int isFirst) = 0;
    virtual void ProcessLoads() = 0;
    // Presents the frame: 0 when the window is closing (or the run's frames are done).
    virtual int PresentFrame() = 0;
    // The active mode's end-of-frame callback and the due deferred releases.
    virtual void EndOfFrame() = 0;
    // The touch lists a modal locks while it runs (null: none).
    virtual CTouchList* TouchLists() = 0;
};

// The running game's host (its global object), or the one a test set; null
// without either.
ModalFrameHost* GameModalFrameHost();
void SetModalFrameHost(ModalFrameHost* host);
