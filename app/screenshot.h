#pragma once
// Screenshot parameters: a local store of title, comment and overlay picture
// that start-up fills once. Nothing takes a screenshot through it.
#include <cstdint>

class CScreenShotCtrl {
public:
    static constexpr uint32_t kInitialised = 0x54637353u;
    static constexpr uint32_t kTerminated = 0xAB9C8CACu;

    int Init();  // 0 first time, -1 (with an alert) when already initialised
    void Term();
    bool SetPhotoTitle(const char* text);
    bool SetGameTitle(const char* text);
    bool SetComment(const char* text);
    bool SetOverlayImage(const char* path, int width, int height);
    char* GetPhotoTitle(char* out, int length) const;
    char* GetGameTitle(char* out, int length) const;
    char* GetComment(char* out, int length) const;
    char* GetOverlayImage(char* out, int length, int* width, int* height) const;
    uint8_t Enable(uint8_t on);
    uint8_t IsEnabled() const { return enabled; }
    bool QueryAvailable(uint8_t* out) const;
    bool QueryActive() const { return false; }

    char photoTitle[256] = {};
    char gameTitle[256] = {};
    char comment[512] = {};
    char overlayPath[260] = {};
    int32_t overlayWidth = 0, overlayHeight = 0;
    uint8_t enabled = 0;
};

// The guard word of the object's state (tests reset it).
uint32_t& ScreenShotGuard();
