#pragma once
// Work time of each frame of the loop: its wall time less the time the frame
// end waited for the pacing deadline, written one line per frame in
// milliseconds (--frame-times).
#include <cstdint>
#include <cstdio>
#include <string>

class FrameTimeLog {
public:
    FrameTimeLog() = default;
    ~FrameTimeLog() { Close(); }
    FrameTimeLog(const FrameTimeLog&) = delete;
    FrameTimeLog& operator=(const FrameTimeLog&) = delete;

    // False when the file cannot be made.
    bool Open(const std::string& path);
    // False when a line could not be written.
    bool Close();
    void Begin();
    // Ends the frame begun last; returns its work time in milliseconds.
    double End(uint64_t waitUs);

private:
    FILE* file_ = nullptr;
    bool failed_ = false;
    uint64_t start_ = 0;
};
