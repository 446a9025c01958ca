/*
 * Keeps one process-wide guard word and the text fields of the screenshot parameters. The setters
 * copy into the fields only while the guard says initialised; the getters read them in any state,
 * so before Init they return the empty defaults.
 */
#include "app/screenshot.h"

#include <cstring>

#include "platform/alert.h"

namespace {

uint32_t g_guard = 0;

// Refuses the write unless the guard is initialised. Null is stored as an empty text, and a longer
// text is cut to N - 1 characters; strncpy alone would then leave no terminator.
template <size_t N>
bool Store(char (&field)[N], const char* text) {
    if (g_guard != CScreenShotCtrl::kInitialised) return false;
    if (!text) text = "";
    std::strncpy(field, text, N - 1);
    field[N - 1] = 0;
    return true;
}

// The buffer must really have length bytes, because strncpy pads short texts with zeros. A length
// of 1 gives an empty text; 0 or less leaves the buffer untouched.
char* Copy(const char* field, char* out, int length) {
    if (!out) return nullptr;
    if (length <= 0) return out;
    std::strncpy(out, field, static_cast<size_t>(length - 1));
    out[length - 1] = 0;
    return out;
}

}  // namespace

uint32_t& ScreenShotGuard() { return g_guard; }

int CScreenShotCtrl::Init() {
    if (g_guard == kInitialised) {
        plat::Alert("CScreenShotCtrl has already initialized\n");
        return -1;
    }
    // After Term the old texts, overlay size and enabled state survive a new Init; from other
    // guard values they are reset.
    if (g_guard != kTerminated) {
        photoTitle[0] = gameTitle[0] = comment[0] = overlayPath[0] = 0;
        overlayWidth = overlayHeight = 0;
        enabled = 1;
    }
    g_guard = kInitialised;
    return 0;
}

void CScreenShotCtrl::Term() { g_guard = kTerminated; }

bool CScreenShotCtrl::SetPhotoTitle(const char* text) { return Store(photoTitle, text); }
bool CScreenShotCtrl::SetGameTitle(const char* text) { return Store(gameTitle, text); }
bool CScreenShotCtrl::SetComment(const char* text) { return Store(comment, text); }

bool CScreenShotCtrl::SetOverlayImage(const char* path, int width, int height) {
    // The size changes only together with the path.
    if (!Store(overlayPath, path)) return false;
    overlayWidth = width;
    overlayHeight = height;
    return true;
}

char* CScreenShotCtrl::GetPhotoTitle(char* out, int length) const { return Copy(photoTitle, out, length); }
char* CScreenShotCtrl::GetGameTitle(char* out, int length) const { return Copy(gameTitle, out, length); }
char* CScreenShotCtrl::GetComment(char* out, int length) const { return Copy(comment, out, length); }

char* CScreenShotCtrl::GetOverlayImage(char* out, int length, int* width, int* height) const {
    if (width) *width = overlayWidth;
    if (height) *height = overlayHeight;
    return Copy(overlayPath, out, length);
}

uint8_t CScreenShotCtrl::Enable(uint8_t on) {
    const uint8_t previous = enabled;
    if (g_guard == kInitialised) enabled = on;
    return previous;
}

bool CScreenShotCtrl::QueryAvailable(uint8_t* out) const {
    if (out) *out = 0;
    return false;
}
