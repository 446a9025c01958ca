#include "platform/alert.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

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

BoxAnswer Headless(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return HeadlessAlertAnswer() ? BoxAnswer::Yes : BoxAnswer::No;
}

// A box on the display, or standard error and the headless answer without one.
BoxAnswer ShowSystemBox(const std::string& text, const std::string& caption, bool yesNo, uint32_t kind) {
    if (!DisplayAvailable()) return Headless(text, caption);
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
    box.window = static_cast<SDL_Window*>(MessageBoxParent());
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        std::fprintf(stderr, "%s: %s (the message box cannot be shown: %s)\n", caption.c_str(), text.c_str(),
                     SDL_GetError());
        return BoxAnswer::NotShown;
    }
    return pressed == 1 ? BoxAnswer::Yes : BoxAnswer::No;
}

// Without a box the alert goes on as headless: the text is on standard error.
bool Answered(BoxAnswer a) { return a == BoxAnswer::NotShown ? HeadlessAlertAnswer() : a == BoxAnswer::Yes; }

bool ShowBox(const std::string& message, const char* file) {
    std::string text = DisplayText(message);
    if (file && *file) {
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += DisplayText(file);
    }
    return Answered(ShowSystemBox(text + "\n" + AlertQuestion(), "ALERT", true, SDL_MESSAGEBOX_WARNING));
}

BoxAnswer RunMessageBox(const std::string& text, const std::string& caption, bool yesNo) {
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_alertMutex);
        handler = g_boxHandler;
    }
    if (handler) return handler(text, caption, yesNo);
    return ShowSystemBox(DisplayText(text), DisplayText(caption), yesNo, SDL_MESSAGEBOX_INFORMATION);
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
