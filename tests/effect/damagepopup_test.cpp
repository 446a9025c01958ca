// Damage popups: the full table, the life of a popup (fade in, hold, fade
// out, bounce and rise), centred digits, the plate, the additive pass and
// the words as a recording sink sees them, follow points and their unbinding,
// and additions from worker threads while the main thread updates.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/math_view.h"
#include "effect/damagepopup.h"

namespace {

struct Rec final : PopupSpriteSink {
    std::vector<PopupSprite> sprites;
    std::string log;  // "s" a sprite, "+" additive on, "-" back
    void Sprite(const PopupSprite& s) override {
        sprites.push_back(s);
        log += 's';
    }
    void Blend(int mode) override { log += mode ? '+' : '-'; }
};

Matrix4 Identity() {
    Matrix4 m;
    m.Identity();
    return m;
}

class Popups : public ::testing::Test {
protected:
    void Add(int kind, int value, const Vector4* follow = nullptr) {
        table.Add(kind, value, 0.0f, 0.0f, 0.0f, 1.0f, follow, nullptr, 0.5f, 0.5f, 0.5f);
    }
    void Step(int n = 1) { table.Update(n, view, proj); }
    DamagePopupTable table;
    Matrix4 view = Identity(), proj = Identity();
};

TEST_F(Popups, FullTableDropsTheNextOne) {
    for (int i = 0; i < kDamagePopups; ++i) Add(2, i);
    EXPECT_EQ(table.LiveCount(), kDamagePopups);
    Add(8, 999);
    EXPECT_EQ(table.LiveCount(), kDamagePopups);
    for (int i = 0; i < kDamagePopups; ++i) EXPECT_EQ(table.At(i).value, i);
    // A freed slot is taken again, the lowest first.
    Step(21);
    EXPECT_EQ(table.LiveCount(), 0);
    Add(8, 5);
    EXPECT_EQ(table.At(0).value, 5);
}

// Alpha and screen offset after each update: faded in over 5, held over 5,
// faded out over 10, freed at the 21st update; a bounce goes 10 up and
// 6.67 back, a rise 27.5 up.
TEST_F(Popups, LifeOfAPopup) {
    Add(2, 7);
    Add(20, 0);
    Rec before;
    table.Draw(before, 0xFFFFFFFFu);
    EXPECT_TRUE(before.sprites.empty());  // not projected yet
    struct Row {
        int updates;
        float alpha, bounce, rise;
    };
    const Row rows[] = {{1, 0.0f, -10.0f / 3.0f, -5.0f},  {5, 0.8f, -10.0f, -20.0f},
                        {6, 1.0f, -10.0f, -22.5f},        {10, 1.0f, -10.0f + 10.0f / 1.5f, -27.5f},
                        {11, 1.0f, -10.0f + 10.0f / 1.5f, -27.5f}, {12, 0.9f, -10.0f + 10.0f / 1.5f, -27.5f},
                        {20, 0.1f, -10.0f + 10.0f / 1.5f, -27.5f}};
    int done = 0;
    for (const Row& r : rows) {
        Step(r.updates - done);
        done = r.updates;
        EXPECT_NEAR(table.At(0).alpha, r.alpha, 1e-5f) << r.updates;
        EXPECT_NEAR(table.At(0).screenOffset[1], r.bounce, 1e-4f) << r.updates;
        EXPECT_NEAR(table.At(1).screenOffset[1], r.rise, 1e-4f) << r.updates;
    }
    // Red for kind 2 whatever the caller gave; the word keeps the caller's.
    EXPECT_FLOAT_EQ(table.At(0).colour[1], 0.25f);
    EXPECT_FLOAT_EQ(table.At(1).colour[1], 0.5f);
    Step();
    EXPECT_EQ(table.LiveCount(), 0);
    // Unused kinds are neither drawn nor expired.
    Add(11, 3);
    Step(40);
    EXPECT_EQ(table.LiveCount(), 1);
    Rec rec;
    table.Draw(rec, 0xFFFFFFFFu);
    EXPECT_TRUE(rec.sprites.empty());
}

TEST(PopupDigits, CentredLeastSignificantRightmost) {
    Rec rec;
    EXPECT_EQ(DrawPopupDigits(rec, 1234, 100.0f, 50.0f, 16.0f, 14.0f, 0.375f, 0.0f, 1.0f, 0.0625f, 1.0f, 0), 4);
    const int left[] = {114, 100, 86, 72};
    const int digit[] = {4, 3, 2, 1};
    for (int i = 0; i < 4; ++i) {
        const PopupSprite& s = rec.sprites[size_t(i)];
        EXPECT_EQ(s.x0, left[i]);
        EXPECT_EQ(s.x1, left[i] + 16);
        EXPECT_EQ(s.y0, 43);
        EXPECT_EQ(s.y1, 57);
        EXPECT_FLOAT_EQ(s.u0, 0.375f + digit[i] * 0.0625f);
        EXPECT_FLOAT_EQ(s.u1 - s.u0, 0.0625f);
    }
    rec.sprites.clear();
    EXPECT_EQ(DrawPopupDigits(rec, 0, 100.0f, 50.0f, 16.0f, 14.0f, 0.375f, 0.0f, 1.0f, 0.0625f, 1.0f, 0), 1);
    EXPECT_EQ(rec.sprites[0].x0, 93);
    EXPECT_FLOAT_EQ(rec.sprites[0].u0, 0.375f);
}

// What each kind draws, in order: plate first, the additive pass, the words;
// the digits' colour is the tint times the kind's colour, opaque.
TEST_F(Popups, DrawOrderByKind) {
    struct Case {
        int kind, value;
        const char* log;
        float v0;  // of the last sprite
    };
    const Case cases[] = {{2, 12, "ss", 0.0f},          {3, 12, "sss", 0.0f},  {6, 123, "ssss", 0.0f},
                          {4, 5, "s+s-", 0.0f},          {15, 5, "s+s-", 1.0f / 16.0f},
                          {13, 5, "s", 1.0f / 16.0f},   {20, 0, "s", 16.0f / 256.0f},
                          {21, 0, "s", 32.0f / 256.0f}};
    for (const Case& c : cases) {
        DamagePopupTable t;
        t.Add(c.kind, c.value, 0.0f, 0.0f, 0.0f, 1.0f, nullptr, nullptr, 1.0f, 1.0f, 1.0f);
        t.Update(6, view, proj);
        Rec rec;
        t.Draw(rec, 0xFF808080u);
        EXPECT_EQ(rec.log, c.log) << c.kind;
        ASSERT_FALSE(rec.sprites.empty());
        EXPECT_FLOAT_EQ(rec.sprites.back().v0, c.v0) << c.kind;
        if (c.kind == 2) {
            EXPECT_EQ(rec.sprites[0].colour, 0xFF802020u);
        }
        if (c.kind == 3 || c.kind == 6) {
            // The plate takes the tint as it is and widens with the digits.
            const PopupSprite& plate = rec.sprites[0];
            EXPECT_EQ(plate.colour, 0xFF808080u);
            const int digits = c.kind == 3 ? 2 : 3;
            const float w = 14.0f * digits / 36.0f;
            EXPECT_EQ(plate.x1 - plate.x0, static_cast<int>(64.0f * w));
            EXPECT_EQ(plate.y1 - plate.y0, 31);
        }
        if (c.kind == 20 || c.kind == 21) {
            EXPECT_EQ(rec.sprites[0].x1 - rec.sprites[0].x0, c.kind == 20 ? 66 : 38);
        }
    }
}

TEST_F(Popups, FollowPointThenUnbound) {
    Vector4 actor(1.0f, 2.0f, 3.0f, 1.0f);
    auto* owner = reinterpret_cast<CCharMgr*>(&actor);  // only compared
    table.Add(8, 10, 0.0f, 0.0f, 0.5f, 1.0f, &actor, owner, 1, 1, 1);
    table.Add(8, 11, 1.0f, 2.0f, 3.5f, 1.0f, nullptr, nullptr, 1, 1, 1);
    Step();
    EXPECT_FLOAT_EQ(table.At(0).screen[0], table.At(1).screen[0]);
    EXPECT_FLOAT_EQ(table.At(0).screen[1], table.At(1).screen[1]);
    table.UnbindFollowPoints(nullptr);
    table.UnbindFollowPoints(reinterpret_cast<CCharMgr*>(&view));  // owns nothing
    EXPECT_EQ(table.At(0).follow, &actor);
    table.UnbindFollowPoints(owner);
    EXPECT_EQ(table.At(0).follow, nullptr);
    EXPECT_EQ(table.At(0).owner, nullptr);
    actor = Vector4(0.5f, -0.5f, 0.0f, 1.0f);  // the actor is gone: the popup stays
    Step();
    EXPECT_FLOAT_EQ(table.At(0).screen[0], table.At(1).screen[0]);
    EXPECT_FLOAT_EQ(table.At(0).screen[1], table.At(1).screen[1]);
}

// Workers add while the main thread updates and draws: no two additions
// share a slot.
TEST(DamagePopupThreads, WorkersAddWhileTheMainThreadUpdates) {
    DamagePopupTable table;
    Matrix4 m;
    m.Identity();
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&table, w] {
            for (int i = 0; i < 32; ++i) table.Add(2, w * 32 + i, 0, 0, 0, 1.0f, nullptr, nullptr, 1, 1, 1);
        });
    for (int i = 0; i < 10; ++i) {
        table.Update(1, m, m);  // fewer than 20 steps: nothing expires
        Rec rec;
        table.Draw(rec, 0xFFFFFFFFu);
    }
    for (std::thread& t : workers) t.join();
    std::set<int> values;
    for (int i = 0; i < kDamagePopups; ++i) values.insert(table.At(i).value);
    EXPECT_EQ(values.size(), size_t(kDamagePopups));
    EXPECT_EQ(table.LiveCount(), kDamagePopups);
}

}  // namespace
