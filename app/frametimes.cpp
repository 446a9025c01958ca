/*
 * Measures the time from Begin to End less the wait, file or no file; a failed write shows only in
 * Close's result.
 */
#include "app/frametimes.h"

#include "platform/clock.h"

bool FrameTimeLog::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "w");
    failed_ = false;
    return file_ != nullptr;
}

bool FrameTimeLog::Close() {
    if (!file_) return true;
    const bool ok = std::fclose(file_) == 0 && !failed_;
    file_ = nullptr;
    return ok;
}

void FrameTimeLog::Begin() { start_ = plat::NowUs(); }

double FrameTimeLog::End(uint64_t waitUs) {
    const uint64_t wall = plat::NowUs() - start_;
    // Unsigned subtraction would wrap for a wait beyond the wall time, hence 0.
    const double ms = static_cast<double>(wall > waitUs ? wall - waitUs : 0) / 1000.0;
    if (file_ && std::fprintf(file_, "%.3f\n", ms) < 0) failed_ = true;
    return ms;
}
