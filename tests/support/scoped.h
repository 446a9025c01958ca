#pragma once
// Process-wide state a test sets (a captured stream, an environment
// variable, a hook) undone on every way out of the test: an ASSERT_ that
// returns early must not leave it to the next case. gtest aborts the program
// when a capture opens while another is still open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace testsupport {

// What the program writes to stderr (or stdout) while it lives; Take() ends
// the capture and gives the text, Start() opens the next one.
class Captured {
public:
    enum Stream { Err, Out };
    explicit Captured(Stream s = Err) : stream_(s) { Start(); }
    ~Captured() {
        if (open_) Take();
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

    void Start() {
        if (open_) Take();
        if (stream_ == Err)
            testing::internal::CaptureStderr();
        else
            testing::internal::CaptureStdout();
        open_ = true;
    }
    std::string Take() {
        if (!open_) return {};
        open_ = false;
        return stream_ == Err ? testing::internal::GetCapturedStderr() : testing::internal::GetCapturedStdout();
    }

private:
    Stream stream_;
    bool open_ = false;
};

// Runs undo when the scope ends, however it ends.
class OnExit {
public:
    explicit OnExit(std::function<void()> undo) : undo_(std::move(undo)) {}
    ~OnExit() {
        if (undo_) undo_();
    }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    std::function<void()> undo_;
};

// An environment variable set (or unset, for a null value) while it lives;
// its former value comes back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* was = std::getenv(name)) before_ = was;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (before_)
            ::setenv(name_.c_str(), before_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

}  // namespace testsupport
