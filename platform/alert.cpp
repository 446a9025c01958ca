#include "platform/alert.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/text.h"

namespace plat {

namespace {
std::mutex g_alertMutex;
AlertHandler g_handler;

bool HasDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

bool ShowBox(const std::string& message) {
    const std::string text = DisplayText(message) + "\n" + AlertQuestion();
    if (!HasDisplay()) {
        std::fprintf(stderr, "ALERT: %s\n", text.c_str());
        return HeadlessAlertAnswer();
    }
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.title = "ALERT";
    box.message = text.c_str();
    box.numbuttons = 2;
    box.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        std::fprintf(stderr, "ALERT: %s\n", text.c_str());
        return HeadlessAlertAnswer();
    }
    return pressed == 1;
}
}  // namespace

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

void Alert(const char* message) {
    const std::string text = message ? message : "";
    AlertHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_alertMutex);
        handler = g_handler;
    }
    const bool yes = handler ? handler(text) : ShowBox(text);
    if (!yes) {
        std::fflush(stderr);
        std::_Exit(1);
    }
}

struct AlertSink::State {
    mutable std::mutex mutex;
    std::vector<std::string> messages;
    bool answerYes;
};

AlertSink::AlertSink(bool answerYes) : state_(new State) {
    state_->answerYes = answerYes;
    State* s = state_;
    SetAlertHandler([s](const std::string& m) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->messages.push_back(m);
        return s->answerYes;
    });
}

AlertSink::~AlertSink() {
    SetAlertHandler(nullptr);
    delete state_;
}

std::vector<std::string> AlertSink::Messages() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->messages;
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
}

}  // namespace plat
