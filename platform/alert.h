#pragma once
// The engine's one failure report: the message, a newline and a fixed question
// in a Yes/No box captioned "ALERT". Yes returns to the caller; any other
// answer ends the process at once.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace plat {

// Shows the alert. Returns only when the answer is Yes.
void Alert(const char* message);

// The alert about a data file: the player sees the file's name under the
// message. Handlers get the message unchanged and the name from
// AlertFileName() while they run.
void AlertFile(const char* message, const char* file);
// The file of the alert being answered on this thread ("" for a plain alert).
const char* AlertFileName();

// The fixed question appended to every alert (UTF-8).
const char* AlertQuestion();

// Headless answer (no display): Yes unless the setting GAME_ALERT_ANSWER=no.
// The text is written to standard error either way. With GAME_ALERT_ANSWER=wait
// a Yes/No question (not the alert) asked on the window's thread stays
// unanswered, as a box a player leaves open, until the process is asked to
// end (SIGINT, SIGTERM); it then answers No and the quit the signal queued
// closes the game. A box on the display is watched the same way.
bool HeadlessAlertAnswer();

// A message box with its own text and caption: Yes/No (true = Yes) or OK
// only. Headless (no display) the text goes to standard error and the Yes/No
// answer is HeadlessAlertAnswer(). Unlike the alert, neither ends the process.
bool MessageBoxYesNo(const std::string& text, const std::string& caption);
void MessageBoxOk(const std::string& text, const std::string& caption);

// A Yes/No question that must not be answered for the user: NotShown when a
// display is there but the box cannot be put on it (an X server without the
// core fonts), so the caller can ask another way. Headless it answers as
// MessageBoxYesNo does.
enum class BoxAnswer { No, Yes, NotShown };
BoxAnswer AskYesNo(const std::string& text, const std::string& caption);

// The window the boxes belong to (an SDL window, null for none): a box shown
// on the thread that made that window is its child, so it stays above the
// game's window and takes the keys, even with no window manager to stack
// it. Boxes of other threads stand alone. The platform window sets and
// clears it as it comes and goes.
void SetMessageBoxParent(void* sdlWindow);
// Clears the parent when it is that window (on any thread).
void ForgetMessageBoxParent(void* sdlWindow);
// The parent a box shown on this thread gets (null: none).
void* MessageBoxParent();

// Replaces the boxes above with a function that receives each one and returns
// the answer (ignored for OK boxes). nullptr restores the boxes.
using MessageBoxHandler = std::function<BoxAnswer(const std::string& text, const std::string& caption, bool yesNo)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// Replaces the system box itself (SDL's, or the headless answer without a
// display) with a function run on the box's thread, as the real box is: it
// returns the button pressed and must return soon after `takenDown` turns
// true, the box answered from the game's window or the process ending.
// While a box with a parent is open, the keys that reach that window answer
// it: Return or keypad Enter as Yes, Escape as No. nullptr restores the box.
using SystemBox = std::function<BoxAnswer(const std::string& text, const std::string& caption, bool yesNo,
                                          const std::atomic<bool>& takenDown)>;
void SetSystemBox(SystemBox box);

// Replaces the box with a function that receives every message and returns
// the answer (true = Yes). Passing nullptr restores the box.
using AlertHandler = std::function<bool(const std::string& message)>;
void SetAlertHandler(AlertHandler handler);

// Test helper: while alive, records every alert message and answers Yes
// (or No, which ends the process as usual), and records every message box,
// answering Yes/No boxes with SetBoxAnswer's value (Yes at first).
class AlertSink {
public:
    explicit AlertSink(bool answerYes = true);
    ~AlertSink();
    AlertSink(const AlertSink&) = delete;
    AlertSink& operator=(const AlertSink&) = delete;

    std::vector<std::string> Messages() const;
    // The file each alert named ("" for plain alerts), in the order of Messages().
    std::vector<std::string> Files() const;
    size_t Count() const;
    // Number of recorded messages equal to text.
    size_t CountOf(const std::string& text) const;
    void Clear();

    struct Box {
        std::string text, caption;
        bool yesNo = false;
    };
    std::vector<Box> Boxes() const;
    void SetBoxAnswer(bool yes);
    // Yes/No boxes are recorded but "cannot be shown" (BoxAnswer::NotShown).
    void SetBoxNotShown(bool notShown);

private:
    struct State;
    State* state_;
};

}  // namespace plat
