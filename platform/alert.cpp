#include "platform/alert.h"

#include <SDL.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "platform/window.h"

namespace plat {

namespace {
std::mutex g_alertMutex;
thread_local const char* t_alertFile = "";
AlertHandler g_handler;
MessageBoxHandler g_boxHandler;

void* g_parent = nullptr;
std::thread::id g_parentThread;

// The process was asked to end (SIGINT, SIGTERM): SDL queues a quit, which
// the window's next pump turns into the close without a question. Looked at
// only on the thread that owns the window, the one that may pump.
bool EndAsked() { return SDL_WasInit(SDL_INIT_EVENTS) != 0 && SDL_QuitRequested(); }

// GAME_ALERT_ANSWER=wait: a question stays unanswered headless, as a box a
// player leaves open does; only the end of the process takes it away.
bool HeadlessQuestionWaits() {
    const char* answer = std::getenv("GAME_ALERT_ANSWER");
    return answer && std::strcmp(answer, "wait") == 0;
}

BoxAnswer Headless(const std::string& text, const std::string& caption, bool question, bool onWindowThread) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (question && onWindowThread && HeadlessQuestionWaits()) {
        std::fflush(stderr);
        while (!EndAsked()) SDL_Delay(20);
        // Unanswered: the quit already queued closes the game as the signal asks.
        return BoxAnswer::No;
    }
    return HeadlessAlertAnswer() ? BoxAnswer::Yes : BoxAnswer::No;
}

// The processes a thread started (the box SDL shows from a process of its own).
std::vector<pid_t> ChildrenOf(pid_t tid) {
    std::vector<pid_t> out;
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/children");
    for (long pid = 0; f >> pid;) out.push_back(static_cast<pid_t>(pid));
    return out;
}

// The answer the keys pressed on the box's parent window give while the box
// is open: Return and keypad Enter are the box's return-key button (Yes),
// Escape its escape-key button (No). The window keeps the focus when no
// window manager hands it to the box, so these keys belong to the box: every
// key of that window is taken from the queue, and the game never sees them.
// A repeat is a key held from before the box opened, no answer.
std::optional<BoxAnswer> KeysAnswer(SDL_Window* parent) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return std::nullopt;
    const Uint32 id = SDL_GetWindowID(parent);
    std::optional<BoxAnswer> answer;
    std::vector<SDL_Event> others;
    SDL_Event events[32];
    int n;
    while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_KEYDOWN, SDL_TEXTINPUT)) > 0) {
        for (int i = 0; i < n; ++i) {
            const SDL_Event& e = events[i];
            const Uint32 window = e.type == SDL_KEYDOWN || e.type == SDL_KEYUP ? e.key.windowID
                                  : e.type == SDL_TEXTINPUT                    ? e.text.windowID
                                                                               : e.edit.windowID;
            if (window != id) {
                others.push_back(e);
                continue;
            }
            if (e.type != SDL_KEYDOWN || e.key.repeat || answer) continue;
            const SDL_Keycode key = e.key.keysym.sym;
            if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_RETURN2) answer = BoxAnswer::Yes;
            if (key == SDLK_ESCAPE) answer = BoxAnswer::No;
        }
    }
    for (SDL_Event& e : others) SDL_PushEvent(&e);
    return answer;
}

SystemBox g_systemBox;

// A box on the display, or standard error and the headless answer without
// one. A question (a Yes/No box other than the alert) may wait headless.
BoxAnswer ShowSystemBox(const std::string& text, const std::string& caption, bool yesNo, uint32_t kind, bool question) {
    void* parent = MessageBoxParent();
    SystemBox replaced;
    {
        std::lock_guard<std::mutex> lock(g_alertMutex);
        replaced = g_systemBox;
    }
    if (!replaced && !DisplayAvailable()) return Headless(text, caption, question, parent != nullptr);
    struct Shown {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        int result = 0, pressed = -1;
        std::atomic<pid_t> tid{0};
        std::atomic<bool> takenDown{false};
        std::string error;
    };
    auto shown = std::make_shared<Shown>();
    auto show = [shown, text, caption, yesNo, kind, parent, replaced] {
        shown->tid = static_cast<pid_t>(::syscall(SYS_gettid));
        int result = 0, pressed = -1;
        if (replaced) {
            const BoxAnswer a = replaced(text, caption, yesNo, shown->takenDown);
            result = a == BoxAnswer::NotShown ? -1 : 0;
            pressed = a == BoxAnswer::Yes ? 1 : 0;
        } else {
            const SDL_MessageBoxButtonData yesNoButtons[] = {
                {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
                {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
            };
            const SDL_MessageBoxButtonData okButton[] = {
                {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"},
            };
            SDL_MessageBoxData box{};
            box.flags = kind;
            box.title = caption.c_str();
            box.message = text.c_str();
            box.numbuttons = yesNo ? 2 : 1;
            box.buttons = yesNo ? yesNoButtons : okButton;
            box.window = static_cast<SDL_Window*>(parent);
            result = SDL_ShowMessageBox(&box, &pressed);
        }
        std::lock_guard<std::mutex> lock(shown->mutex);
        shown->result = result;
        shown->pressed = pressed;
        if (result != 0) shown->error = replaced ? "not shown" : SDL_GetError();
        shown->done = true;
        shown->answered.notify_all();
    };
    if (!parent) {
        // Not the window's thread: nothing here may pump, so the box is waited for.
        show();
    } else {
        // The box waits on a thread of its own while this one watches the
        // window: a signal closes the game at once, box or not, and the keys
        // pressed on the window answer the box.
        std::thread waiter(show);
        std::unique_lock<std::mutex> lock(shown->mutex);
        while (!shown->done) {
            if (shown->answered.wait_for(lock, std::chrono::milliseconds(20), [&] { return shown->done; })) break;
            lock.unlock();
            // Unanswered, the quit the signal queued closes the game.
            const std::optional<BoxAnswer> early =
                EndAsked() ? BoxAnswer::No : KeysAnswer(static_cast<SDL_Window*>(parent));
            lock.lock();
            if (!early || shown->done) continue;
            // The box's own process goes; its thread then returns. It was
            // forked from this one and keeps SDL's SIGTERM handler, which only
            // queues a quit there, so it is killed outright.
            shown->takenDown = true;
            lock.unlock();
            for (pid_t child : ChildrenOf(shown->tid)) ::kill(child, SIGKILL);
            lock.lock();
            if (!shown->answered.wait_for(lock, std::chrono::seconds(2), [&] { return shown->done; })) {
                // A box shown in this process cannot be taken down from here:
                // it goes with the process.
                lock.unlock();
                waiter.detach();
                return *early;
            }
            lock.unlock();
            waiter.join();
            return *early;
        }
        lock.unlock();
        waiter.join();
    }
    if (shown->result != 0) {
        std::fprintf(stderr, "%s: %s (the message box cannot be shown: %s)\n", caption.c_str(), text.c_str(),
                     shown->error.c_str());
        return BoxAnswer::NotShown;
    }
    return shown->pressed == 1 ? BoxAnswer::Yes : BoxAnswer::No;
}

// Without a box the alert goes on as headless: the text is on standard error.
bool Answered(BoxAnswer a) { return a == BoxAnswer::NotShown ? HeadlessAlertAnswer() : a == BoxAnswer::Yes; }

bool ShowBox(const std::string& message, const char* file) {
    std::string text = DisplayText(message);
    if (file && *file) {
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += DisplayText(file);
    }
    return Answered(ShowSystemBox(text + "\n" + AlertQuestion(), "ALERT", true, SDL_MESSAGEBOX_WARNING, false));
}

BoxAnswer RunMessageBox(const std::string& text, const std::string& caption, bool yesNo) {
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_alertMutex);
        handler = g_boxHandler;
    }
    if (handler) return handler(text, caption, yesNo);
    return ShowSystemBox(DisplayText(text), DisplayText(caption), yesNo, SDL_MESSAGEBOX_INFORMATION, yesNo);
}
}  // namespace

void SetMessageBoxParent(void* sdlWindow) {
    std::lock_guard<std::mutex> lock(g_alertMutex);
    g_parent = sdlWindow;
    g_parentThread = std::this_thread::get_id();
}

void ForgetMessageBoxParent(void* sdlWindow) {
    std::lock_guard<std::mutex> lock(g_alertMutex);
    if (g_parent == sdlWindow) g_parent = nullptr;
}

void* MessageBoxParent() {
    std::lock_guard<std::mutex> lock(g_alertMutex);
    return g_parent && g_parentThread == std::this_thread::get_id() ? g_parent : nullptr;
}

const char* AlertQuestion() { return "無視して継続しますか？"; }

bool HeadlessAlertAnswer() {
    const char* answer = std::getenv("GAME_ALERT_ANSWER");
    if (!answer) return true;
    return !(std::strcmp(answer, "no") == 0 || std::strcmp(answer, "No") == 0 || std::strcmp(answer, "NO") == 0 ||
             std::strcmp(answer, "0") == 0);
}

void SetAlertHandler(AlertHandler handler) {
    std::lock_guard<std::mutex> lock(g_alertMutex);
    g_handler = std::move(handler);
}

bool MessageBoxYesNo(const std::string& text, const std::string& caption) {
    return Answered(RunMessageBox(text, caption, true));
}

BoxAnswer AskYesNo(const std::string& text, const std::string& caption) { return RunMessageBox(text, caption, true); }

void MessageBoxOk(const std::string& text, const std::string& caption) { RunMessageBox(text, caption, false); }

void SetSystemBox(SystemBox box) {
    std::lock_guard<std::mutex> lock(g_alertMutex);
    g_systemBox = std::move(box);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(g_alertMutex);
    g_boxHandler = std::move(handler);
}

void Alert(const char* message) { AlertFile(message, nullptr); }

void AlertFile(const char* message, const char* file) {
    const std::string text = message ? message : "";
    AlertHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_alertMutex);
        handler = g_handler;
    }
    const char* previous = t_alertFile;
    t_alertFile = file ? file : "";
    const bool yes = handler ? handler(text) : ShowBox(text, file);
    t_alertFile = previous;
    if (!yes) {
        std::fflush(stderr);
        std::_Exit(1);
    }
}

const char* AlertFileName() { return t_alertFile; }

struct AlertSink::State {
    mutable std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<std::string> files;
    std::vector<Box> boxes;
    bool answerYes;
    bool boxAnswer = true;
    bool boxNotShown = false;
};

AlertSink::AlertSink(bool answerYes) : state_(new State) {
    state_->answerYes = answerYes;
    State* s = state_;
    SetAlertHandler([s](const std::string& m) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->messages.push_back(m);
        s->files.push_back(AlertFileName());
        return s->answerYes;
    });
    SetMessageBoxHandler([s](const std::string& text, const std::string& caption, bool yesNo) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->boxes.push_back(Box{text, caption, yesNo});
        if (yesNo && s->boxNotShown) return BoxAnswer::NotShown;
        return s->boxAnswer ? BoxAnswer::Yes : BoxAnswer::No;
    });
}

AlertSink::~AlertSink() {
    SetAlertHandler(nullptr);
    SetMessageBoxHandler(nullptr);
    delete state_;
}

std::vector<std::string> AlertSink::Messages() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->messages;
}

std::vector<std::string> AlertSink::Files() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->files;
}

size_t AlertSink::Count() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->messages.size();
}

size_t AlertSink::CountOf(const std::string& text) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    size_t n = 0;
    for (const auto& m : state_->messages) n += (m == text);
    return n;
}

void AlertSink::Clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->messages.clear();
    state_->files.clear();
    state_->boxes.clear();
}

std::vector<AlertSink::Box> AlertSink::Boxes() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->boxes;
}

void AlertSink::SetBoxAnswer(bool yes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->boxAnswer = yes;
}

void AlertSink::SetBoxNotShown(bool notShown) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->boxNotShown = notShown;
}

}  // namespace plat
