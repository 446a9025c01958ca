// The monster and material books, the manual with its picture pane and
// the record book of the diary, and the diary's class table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "actor/charmgr.h"
#include "app/game.h"
#include "core/async.h"
#include "core/filecache.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/playrecords.h"
#include "field/ui/asciitext.h"
#include "field/ui/automap.h"
#include "image/texmgr.h"
#include "menu/diarymenu.h"
#include "menu/diarytables.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"
#include "platform/alert.h"

namespace {

// Writes a child window's text by name. A missing child is skipped and a null text becomes an
// empty string, so callers can pass table pointers without checks of their own.
void BookText(const CZumoWindowBase* w, const char* name, const char* text) {
    if (CZumoWindowBase* c = ChildNamed(w, name)) c->SetText(text ? text : "");
}

GameMain* BookField() { return FindCurrentGameMain(); }

// Gives null when no field is running or the id is negative, so callers have one test for "no item
// row".
const ItemData* BookItem(int id) {
    GameMain* gm = BookField();
    return gm && id >= 0 ? static_cast<const ItemData*>(gm->GetItemData(id)) : nullptr;
}

// Game text (code page 936): eight full-width dashes, "none", the heavy
// line of the weakness, "--- times".
constexpr const char* kUnknownName =
    "\xa3\xad\xa3\xad\xa3\xad\xa3\xad\xa3\xad\xa3\xad\xa3\xad\xa3\xad";
constexpr const char* kNoWeakness = "\xce\xde";
constexpr const char* kWeakLine = "\xa9\xa4\xa9\xa4";
constexpr const char* kNoRetries = "--- \xbb\xd8";

// Monster ids start here, and id minus this base indexes both monsterDefeats and bestiary. For
// example 0x100005 is kind 5. Each reader checks the kind against kMonsterKinds before indexing.
constexpr int kMonsterBase = 0x100000;
constexpr int kMonsterKinds = 192;

// The drop slots of a status row: item and chance.
void DropSlot(const StatusRow& s, int k, int* item, int* chance) {
    // Slot k belongs to bestiary bit 6 + k in the callers, so this order must stay in step with
    // SetMonster and SetItem. A k other than 0 or 1 reads the third slot.
    switch (k) {
    case 0: *item = s.item, *chance = s.itemRate; break;
    case 1: *item = s.itemRare, *chance = s.itemRareRate; break;
    default: *item = s.itemRare2, *chance = s.itemRare2Rate; break;
    }
}

// Grouped rows of a library: headings only over listed entries.
template <class Entry, class Known>
std::vector<DiaryListRow> GroupedRows(const std::vector<Entry>& lib, Known known) {
    // The key of a row is the index into the library, not the entry's id. With heading 0, unknown
    // entry 1, heading 2 and known entry 3, the result is rows with keys 2 and 3, and heading 0 is
    // dropped.
    std::vector<DiaryListRow> rows;
    int heading = -1;
    for (size_t i = 0; i < lib.size(); ++i) {
        const Entry& e = lib[i];
        // A negative id marks a heading in both libraries, and in the monster library so does an
        // id below the monster base. A heading is held back here, and a later one replaces it if
        // no known entry came between.
        if (e.id < 0 || (std::is_same_v<Entry, MonsterLibEntry> && e.id < kMonsterBase)) {
            heading = static_cast<int>(i);
            continue;
        }
        if (!known(e)) continue;
        // The held heading goes in just before its first known entry. Setting it back to -1 keeps
        // it from being repeated for the entries that follow.
        if (heading >= 0) {
            rows.push_back({heading, lib[static_cast<size_t>(heading)].name, 1, 0, 0});
            heading = -1;
        }
        rows.push_back({static_cast<int32_t>(i), e.name, 0, 0, 0});
    }
    return rows;
}

// Takes the slot by reference and leaves it at -1, so a second release of the same variable does
// nothing.
void ReleaseDiaryTexture(int& slot) {
    if (slot < 0) return;
    CTexMgr& m = TexMgr();
    // The alert comes up when a protected texture is about to give up its last reference. It is a
    // message and no more: the release below goes ahead in either case.
    if (m.ProtectMark(slot) && m.RefCount(slot) <= 1) {
        char text[48];
        std::snprintf(text, sizeof text, "tex_ProtectErr33!! %d", slot);
        plat::Alert(text);
    }
    ReleaseMenuTexture(m, slot);
    slot = -1;
}

// Puts the cursor on the first row that is not a heading, without a glide. A list that is empty or
// holds nothing but headings keeps the cursor it had.
void FirstEntryRow(CZumoDiaryListMenu* list) {
    if (!list) return;
    for (int r = 0; r < list->GetRowCount(); ++r)
        if (!list->rows[static_cast<size_t>(r)].heading) {
            list->ScrollTo(r, 1);
            return;
        }
}

}  // namespace

// ---------------------------------------------------------------- pictures

DiaryPicture::DiaryPicture() {
    // The request can come back null, so the loading code tests it before use. The 16 bytes are a
    // first buffer, which StartLoad replaces with one of the file's size.
    request = CAsyncMgr::AddRequest();
    if (request) request->AllocBuffer(16);
}

// The windows that own a picture delete the request by hand in DeletingDtor and null the pointer.
// The test here then keeps it from being deleted twice.
DiaryPicture::~DiaryPicture() {
    Release();
    if (request) {
        request->Delete();
        request = nullptr;
    }
}

// Both slots are cleared together, since drawnSlot holds the same number as textureSlot and Draw
// would otherwise use a texture that has been given back.
void DiaryPicture::Release() {
    ReleaseDiaryTexture(textureSlot);
    drawnSlot = -1;
}

// Copies the name, cut to the buffer, and drops the shown texture. Nothing is loaded here: the
// next Step sees that there is no texture and begins the load. A null name leaves the picture
// empty.
void DiaryPicture::Set(const char* pictureName) {
    std::snprintf(name, sizeof name, "%s", pictureName ? pictureName : "");
    Release();
}

// Takes one of two routes. A texture the manager already holds is taken at once and shown at full
// strength. Otherwise an asynchronous read begins, and Step turns it into a texture when it is
// done.
void DiaryPicture::StartLoad(const char* path) {
    if (!name[0] || !path) return;
    CTexMgr& m = TexMgr();
    char full[600];
    const char* file = Game().MakeRootPath(path, full, sizeof full);
    if (!file) return;
    if (m.FindByName(name) < 0) {
        // Sequence numbers begin at 3, which leaves 0 free to mean "no read in flight". The number
        // moves on even while an older read is running, so that read no longer matches when it
        // ends and Step drops it.
        if (++sequence < 3) sequence = 3;
        fade = 0;
        if (inFlight || !request) return;
        request->Clear();
        request->AllocBuffer(GetFileSizeByName(file));
        // If the read cannot start, inFlight stays 0 and the next Step tries again from the
        // beginning.
        inFlight = request->Start(file, sequence) ? sequence : 0;
        return;
    }
    textureSlot = drawnSlot = m.LoadTexture(file);
    textureWidth = m.GetWidth(textureSlot);
    textureHeight = m.GetHeight(textureSlot);
    // 7 is the top of the fade, because Draw multiplies alpha by fade / 7. A texture that was
    // already loaded therefore appears without fading in.
    fade = 7;
}

// Called once per window update. It keeps a matching texture, or else moves the load on by one
// stage: start it, wait for it, or take its result.
void DiaryPicture::Step(const char* path) {
    if (textureSlot >= 0) {
        drawnSlot = textureSlot;
        if (fade < 7) ++fade;
        // The name the manager has for the slot is compared with the wanted one. On a match
        // nothing more is needed; on a mismatch the texture is released and this same step goes on
        // to the loading part.
        char held[16] = {};
        TexMgr().GetName(textureSlot, held);
        if (std::strncmp(held, name, 9) == 0) return;
        Release();
    }
    // Reached without a texture, so Draw shows nothing. A texture loaded further down gets its
    // drawnSlot on the next step, and its fade then counts up from the 0 set by StartLoad.
    drawnSlot = -1;
    if (!name[0] || !request) return;
    if (!inFlight) {
        StartLoad(path);
        return;
    }
    if (request->state == AsyncRequest::kReading) return;
    // The result counts if the read has finished and no newer sequence number was given out
    // meanwhile. Without a path there is nothing to load it as, and it is dropped like a stale
    // one.
    if (request->state == AsyncRequest::kDone && inFlight == sequence && path) {
        char cached[32];
        std::snprintf(cached, sizeof cached, "%.11s.itp", request->title);
        // The bytes are registered under the request's title for just the one LoadTexture call,
        // and the slot is cleared straight after it. The request's buffer is then free for the
        // next read.
        SetLoadCCSlot(cached, static_cast<uint32_t>(request->capacity), request->buffer, 1);
        char full[600];
        if (const char* file = Game().MakeRootPath(path, full, sizeof full)) {
            CTexMgr& m = TexMgr();
            textureSlot = m.LoadTexture(file);
            textureWidth = m.GetWidth(textureSlot);
            textureHeight = m.GetHeight(textureSlot);
        }
        ClearLoadCCSlot(1);
    }
    // A stale or failed read is dropped: the next step asks again.
    inFlight = 0;
}

// The texture and the request go before the base destructor runs. Nulling the request matters,
// because the picture's own destructor tests it and would otherwise delete it again.
void CZumoAsyncLoadDraw::DeletingDtor(int flags) {
    picture.Release();
    if (picture.request) {
        picture.request->Delete();
        picture.request = nullptr;
    }
    CZumoWindowBase::DeletingDtor(flags);
}

// Prefers the picture under visual/vitatv and falls back to visual when that file is absent or has
// size 0. With no name set it returns false and leaves out untouched.
bool CZumoAsyncLoadDraw::PicturePath(char* out, int size) const {
    if (!picture.name[0]) return false;
    std::snprintf(out, static_cast<size_t>(size), "visual/vitatv/%s.itp", picture.name);
    char full[600];
    const char* file = Game().MakeRootPath(out, full, sizeof full);
    if (!file || GetFileSizeByName(file) == 0) std::snprintf(out, static_cast<size_t>(size), "visual/%s.itp", picture.name);
    return true;
}

// Ignored while the pane is closing, so the picture does not change during the closing motion.
// Asking again for the current index does nothing, which makes repeated calls from a menu's Update
// cheap.
void CZumoAsyncLoadDraw::SetPicture(int i, const char* text) {
    if (!IsOpen() && closing) return;
    if (i < 0) i = 0;
    if (i == current) return;
    // A null name leaves current at -1, so the same index can be asked for again later and is not
    // taken as already shown.
    current = text ? i : -1;
    picture.Set(text);
}

void CZumoAsyncLoadDraw::StartLoad() {
    char path[300];
    if (PicturePath(path, sizeof path)) picture.StartLoad(path);
}

// A second call while updated is set returns at once. A nonzero result from the base update is
// passed on before the picture is stepped. With no picture name the step gets a null path and
// loads nothing.
int CZumoAsyncLoadDraw::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (r) return r;
    char path[300];
    picture.Step(PicturePath(path, sizeof path) ? path : nullptr);
    return 0;
}

void CZumoAsyncLoadDraw::Draw(MenuCanvas& canvas) {
    // An invisible window still has to clear its updated mark, or its next Update would return at
    // once.
    if (alpha < 0.0001f) {
        ClearUpdated();
        return;
    }
    // Read before the base Draw, so that the picture test below works on the state the window had
    // when this call began.
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    const int slot = picture.drawnSlot;
    if (!wasUpdated || slot < 0 || picture.textureWidth <= 0 || picture.textureHeight <= 0) return;
    const float w = static_cast<float>(picture.textureWidth), h = static_cast<float>(picture.textureHeight);
    const float px = rect[0] - info.shiftX, py = rect[1] - info.shiftY;
    // The hit rectangle is both the target area and the texel range, so the picture is drawn
    // unscaled. With a hit width from 0 to 480 and a texture 512 wide, u runs from 0 to 0.9375. A
    // fade of 3 at alpha 1 gives about 0.43.
    canvas.SpriteQuad(slot, px + info.hitLeft, py + info.hitTop, px + info.hitRight, py + info.hitBottom,
                      info.hitLeft / w, info.hitTop / h, info.hitRight / w, info.hitBottom / h,
                      static_cast<float>(picture.fade) * alpha / 7.0f, 0, color, 0);
}

// ---------------------------------------------------------------- manual

void CZumoManualMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = ChildNamedAs<CZumoDiaryListMenu>(this, "MANUALLIST");
    pane = ChildNamedAs<CZumoAsyncLoadDraw>(this, "MCONTENTS");
    // DiaryFlag gives 0 for flag numbers below 1, so a manual page without an unlock flag stays
    // out of the list. The record book does the reverse and shows such entries.
    rows.clear();
    const DiaryTables* d = CurrentDiaryTables();
    if (d)
        for (size_t i = 0; i < d->manuals.size(); ++i)
            if (DiaryFlag(d->manuals[i].unlockFlag) > 0) rows.push_back({static_cast<int32_t>(i), d->manuals[i].title, 0, 0, 0});
    if (list) list->SetRows(rows.data(), static_cast<int>(rows.size()));
    current = 0;
    // The first page is set here, so the pane has a picture before the cursor has moved. Keys are
    // indexes into the manuals table, so after filtering the first one need not be 0.
    const int first = rows.empty() ? -1 : rows.front().key;
    if (pane && d && first >= 0) pane->SetPicture(first, d->manuals[static_cast<size_t>(first)].picture);
}

int CZumoManualMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    // The cursor is read before the base update. SetPicture ignores an index it already shows, so
    // a key that differs from current just once costs nothing.
    if (list && list->GetRowCount() > 0) {
        const int key = list->GetCurrentKey();
        if (key >= 0 && key != current) {
            current = key;
            const DiaryTables* d = CurrentDiaryTables();
            if (pane && d && key < static_cast<int>(d->manuals.size()))
                pane->SetPicture(key, d->manuals[static_cast<size_t>(key)].picture);
        }
    }
    return CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
}

// ---------------------------------------------------------------- record book

bool RecordFormatFits(const char* format, const char* kinds) {
    // Checks a format from the data table against the arguments that will follow it, one letter in
    // kinds per value. "%3d.%d%%" fits "dd": two integer conversions are taken and "%%" takes
    // none. "%ld" and "%*d" are refused, as l and * are no accepted conversions.
    if (!format || !kinds) return false;
    size_t taken = 0;
    const size_t wanted = std::strlen(kinds);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        // Width and precision may have up to three digits each, which bounds the padding a table
        // entry can ask for.
        for (int digits = 0; *p >= '0' && *p <= '9'; ++p)
            if (++digits > 3) return false;
        if (*p == '.') {
            ++p;
            for (int digits = 0; *p >= '0' && *p <= '9'; ++p)
                if (++digits > 3) return false;
        }
        // Fails when the string ends inside a conversion, or when it has more conversions than
        // values. Either would make snprintf read an argument that was not passed.
        if (!*p || taken >= wanted) return false;
        const char want = kinds[taken++];
        const bool integer = std::strchr("diuxX", *p) != nullptr;
        // For 'd' one of d, i, u, x or X is needed; for any other kind letter the conversion has
        // to be s.
        if (want == 'd' ? !integer : *p != 's') return false;
    }
    // Having fewer conversions than values is refused as well, since the line would then lose a
    // number.
    return taken == wanted;
}

namespace {

// The per-mille collection rate of a range of item categories; 0 for
// categories without items.
int CategoryRate(const std::vector<int>& totals, const std::vector<int>& obtained, int first, int last) {
    // Sums over first to last inclusive, stopping at the end of totals; obtained has to be at
    // least as long. The 64-bit sums keep got * 1000 from overflowing. Getting 3 of 7 gives 3000 /
    // 7 = 428, shown as 42.8.
    int64_t present = 0, got = 0;
    for (int c = first; c <= last && c < static_cast<int>(totals.size()); ++c) {
        present += totals[static_cast<size_t>(c)];
        got += obtained[static_cast<size_t>(c)];
    }
    return present > 0 ? static_cast<int>(got * 1000 / present) : 0;
}

template <class... Values>
void FormatChecked(char* out, int size, const char* format, const char* kinds, Values... values) {
    // A format that does not fit its values is printed as plain text, so a bad table entry shows
    // up on screen and does not read stray arguments. The format itself must not be null here.
    if (RecordFormatFits(format, kinds)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(out, static_cast<size_t>(size), format, values...);
#pragma GCC diagnostic pop
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%s", format);
    }
}

}  // namespace

void FormatRecordValue(char* out, int size, const RecordEntry& row) {
    if (!out || size <= 0) return;
    // The buffer holds a valid empty string from here on, whichever branch is taken.
    out[0] = 0;
    const char* format = row.format ? row.format : "";
    GameMain* gm = BookField();
    // Splits a per-mille rate into whole percent and tenths: 428 becomes 42 and 8, for a format
    // with two integers.
    auto rate = [&](int r) { FormatChecked(out, size, format, "dd", r / 10, r % 10); };
    std::vector<int> totals, obtained;
    // The item totals are gathered just for the kinds that use them. For other kinds the vectors
    // stay empty, and CategoryRate would give 0 for them.
    if (row.kind >= 5 && row.kind <= 12) {
        std::vector<int> ids(1100);
        totals.assign(64, 0);
        obtained.assign(64, 0);
        int shown = 0, idCount = 0;
        PlayRecords::GetListRate(totals.data(), obtained.data(), &shown, ids.data(), &idCount);
    }
    switch (row.kind) {
    case 0: {
        int h = 0, m = 0, s = 0;
        // Without a running field or its state the time stays at 0, 0, 0 and is still formatted.
        if (gm && gm->shellState) PlayRecords::SplitPlayTime(*gm->shellState, &h, &m, &s);
        FormatChecked(out, size, format, "ddd", h, m, s);
        break;
    }
    case 1: rate(AutoMap::GetCompletionPerMille()); break;
    case 2: rate(PlayRecords::GetWorkRate36()); break;
    case 3: rate(PlayRecords::GetChestRate()); break;
    case 4: rate(PlayRecords::GetMarkerRate()); break;
    // Kind 5 covers all 64 categories. The kinds up to 12 each take a part of them, and their
    // ranges together run from 0 to 13.
    case 5: rate(CategoryRate(totals, obtained, 0, 63)); break;
    case 6: rate(CategoryRate(totals, obtained, 0, 0)); break;
    case 7: rate(CategoryRate(totals, obtained, 1, 1)); break;
    case 8: rate(CategoryRate(totals, obtained, 2, 7)); break;
    case 9: rate(CategoryRate(totals, obtained, 8, 8)); break;
    case 10: rate(CategoryRate(totals, obtained, 9, 9)); break;
    case 11: rate(CategoryRate(totals, obtained, 10, 12)); break;
    case 12: rate(CategoryRate(totals, obtained, 13, 13)); break;
    case 13: rate(PlayRecords::GetItemListRate()); break;
    case 14: rate(PlayRecords::GetMonsterRecordRate()); break;
    case 15: rate(PlayRecords::GetMaxed38Rate()); break;
    case 16: {
        int n = 0;
        // The range holds 24 flags, which is the second number printed. If the range changes, the
        // 24 has to change with it. A flag counts once its value reaches 2.
        for (int f = 1851; f <= 1874; ++f) n += DiaryFlag(f) >= 2 ? 1 : 0;
        FormatChecked(out, size, format, "dd", n, 24);
        break;
    }
    case 17: FormatChecked(out, size, format, "d", DiaryFlag(4975)); break;
    case 18: {
        // Divides by 1000, rounded to the nearest whole, then splits off two decimals. 123456
        // gives 1234, then 1239 / 10 = 123, printed as 1 and 23.
        const int v = (DiaryFlag(4976) / 100 + 5) / 10;
        FormatChecked(out, size, format, "dd", v / 100, v % 100);
        break;
    }
    case 19: FormatChecked(out, size, format, "d", DiaryFlag(528)); break;
    case 20:
    case 21:
    case 22:
    case 23:
    // Kinds 20 to 24 read flags 4977 to 4981 in the same order.
    case 24: FormatChecked(out, size, format, "d", DiaryFlag(4977 + row.kind - 20)); break;
    case 47: {
        int v = DiaryFlag(4973);
        // Zero means nothing has been recorded and shows dashes. A true count of zero is therefore
        // stored as 99999999 and turned back into 0 below.
        if (v == 0) {
            std::snprintf(out, static_cast<size_t>(size), "%s", kNoRetries);
            break;
        }
        if (v == 99999999) v = 0;
        FormatChecked(out, size, format, "d", v);
        break;
    }
    default:
        if (row.kind >= 26 && row.kind <= 46) {
            // Kinds 26 to 46 read flags 4951 to 4971. A value of zero or less is replaced by
            // 1800000 frames before it is turned into clock text.
            int frames = DiaryFlag(4925 + row.kind);
            if (frames <= 0) frames = 1800000;
            char clock[16];
            FormatTimerText(clock, frames, 0, 0);
            FormatChecked(out, size, format, "s", clock);
        } else {
            // A kind without a case of its own shows its format string unchanged, so a table row
            // can hold plain text.
            std::snprintf(out, static_cast<size_t>(size), "%s", format);
        }
        break;
    }
}

void CZumoRecordMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    contents = ChildNamedAs<CZumoRecordContents>(this, "RCONTENTS");
    const DiaryTables* d = CurrentDiaryTables();
    // Counts the unlocked records with the same test that BuildLines uses to skip locked ones.
    // Both have to agree, or the pane would get too few or too many lines. An unlock flag of 0
    // means the record is shown from the start.
    shown = 0;
    if (d)
        for (const RecordEntry& r : d->records) shown += r.unlockFlag == 0 || DiaryFlag(r.unlockFlag) != 0 ? 1 : 0;
    if (contents) contents->BuildLines(shown, d);
}

void CZumoRecordContents::BuildLines(int n, const DiaryTables* d) {
    // Taken before ClearLines, which sets the child count to 0. It tells AddTemplate whether the
    // pane already had lines, and those are then replaced without an opening motion.
    const int before = childCount;
    if (!ClearLines()) return;
    // At least ten lines, so LowestPosition gives 0 for a short book and the pane does not scroll.
    lineCount = std::max(n, 10);
    position = speed = 0;
    size_t next = 0;
    for (int line = 0; line < n && d; ++line) {
        while (next < d->records.size() && d->records[next].unlockFlag != 0 && DiaryFlag(d->records[next].unlockFlag) == 0)
            ++next;
        if (next >= d->records.size()) break;
        const RecordEntry& row = d->records[next++];
        for (const Made& e : AddTemplate("RECORDCONTENTSMODEL", line, before > 0)) {
            // Compares the template's element name. The window's own name has had the line number
            // added by AddTemplate and would not match.
            if (std::strcmp(e.name, "MSG1") == 0) {
                e.window->SetText(row.label);
                e.window->info.x = static_cast<float>(row.x);
            } else if (std::strcmp(e.name, "MSG2") == 0) {
                char value[128];
                FormatRecordValue(value, sizeof value, row);
                e.window->SetText(value);
                e.window->info.textAlign = 2;
                e.window->info.x = static_cast<float>(row.valueX);
            }
        }
    }
}

// ---------------------------------------------------------------- monster book

void CZumoMonsterMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = ChildNamedAs<CZumoDiaryListMenu>(this, "MONSTERLIST");
    contents = ChildNamedAs<CZumoMonsterContents>(this, "MCONTENTS");
    GameMain* gm = BookField();
    rows.clear();
    if (const DiaryTables* d = CurrentDiaryTables())
        rows = GroupedRows(d->monsterLib, [gm](const MonsterLibEntry& e) {
            // A monster is listed once it has been defeated at least once. Ids outside the kind
            // range, or no running field, leave it out.
            const int i = e.id - kMonsterBase;
            return gm && i >= 0 && i < kMonsterKinds && gm->monsterDefeats[i] > 0;
        });
    if (list) {
        list->SetRows(rows.data(), static_cast<int>(rows.size()));
        // SetRows drops the selection, so the key is -1 here and the cursor has to be placed
        // before the contents are chosen.
        if (list->GetCurrentKey() < 0) FirstEntryRow(list);
    }
    SelectMonster(list ? list->GetCurrentKey() : -1);
}

void CZumoMonsterMenu::SelectMonster(int key) {
    // A negative key means that nothing is selected. The cursor goes to the first entry and its
    // key is used, or 0 if there is still none.
    if (key < 0) {
        FirstEntryRow(list);
        key = list ? std::max(list->GetCurrentKey(), 0) : 0;
    }
    current = key;
    if (contents) contents->SetMonster(key, CurrentDiaryTables());
}

int CZumoMonsterMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    // Follows the list's cursor. A lost selection gives -1, which SelectMonster turns back into
    // the first entry.
    if (list && list->GetRowCount() > 0 && list->GetCurrentKey() != current) SelectMonster(list->GetCurrentKey());
    return CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
}

void CZumoMonsterContents::DeletingDtor(int flags) {
    picture.Release();
    if (picture.request) {
        picture.request->Delete();
        picture.request = nullptr;
    }
    CZumoWindowBase::DeletingDtor(flags);
}

void CZumoMonsterContents::BindChildren() { CZumoWindowBase::BindChildren(); }

// Fills the page for one library index. It does nothing while closing or when the index is already
// shown. The statistics and drops that appear depend on the bestiary bits of that monster.
void CZumoMonsterContents::SetMonster(int i, const DiaryTables* d) {
    if (!IsOpen() && closing) return;
    if (i < 0) i = 0;
    if (i == current) return;
    current = i;
    const MonsterLibEntry* e = d && i < static_cast<int>(d->monsterLib.size()) ? &d->monsterLib[static_cast<size_t>(i)]
                                                                               : nullptr;
    char symbol[16] = {};
    // The picture name is the prefix and up to seven characters of the symbol. Update looks for it
    // under visual/topic.
    if (e) std::snprintf(symbol, sizeof symbol, "tp_%.7s", e->symbol);
    picture.Set(e && e->symbol[0] ? symbol : nullptr);
    weakness = -1;
    // A heading or an index outside the library stops here. The picture has been changed by now,
    // but the texts stay as they were.
    if (!e || e->id < kMonsterBase) return;
    BookText(this, "TITLE", e->title);
    BookText(this, "MSG", e->description);
    GameMain* gm = BookField();
    const int kind = e->id - kMonsterBase;
    // Bits 0 to 5 reveal the six statistics in the order of the rows below, and bits 6 to 8 reveal
    // the drop slots. A value of 0x43 shows the level, HP and the first drop.
    const uint16_t bits = gm && kind >= 0 && kind < kMonsterKinds ? gm->bestiary[kind] : 0;
    const StatusRow* s = e->status;
    CharStatusBlock stats{};
    if (gm && s) gm->CalcEnemyStats(&stats, e->id, 0.0f, 1.0f, 0);
    struct Stat {
        const char* window;
        const char* shown;
        const char* unknown;
        float value;
    };
    // The order of these rows is the order of the bits. The shown and unknown forms are both 13
    // characters wide for numbers that fit, so the column keeps its width when a value becomes
    // known.
    const Stat rows[6] = {
        {"BASELV", "BaseLV%7d", "BaseLV  -----", static_cast<float>(stats.level)},
        {"HP", "HP%11d", "HP      -----", stats.maxHp},
        {"STR", "STR%10d", "STR     -----", stats.attack},
        {"DEF", "DEF%10d", "DEF     -----", stats.defense},
        {"GOLD", "GOLD%9d", "GOLD    -----", stats.gold},
        {"EXP", "EXP%10d", "EXP     -----", stats.experience},
    };
    for (int b = 0; b < 6; ++b) {
        char text[32];
        if (s && (bits >> b & 1))
            std::snprintf(text, sizeof text, rows[b].shown, static_cast<int>(std::lround(rows[b].value)));
        else
            std::snprintf(text, sizeof text, "%s", rows[b].unknown);
        BookText(this, rows[b].window, text);
    }
    // The first attribute from 24 to 26 wins. Draw turns the number into a picture on the common
    // menu sheet.
    if (s)
        for (int a : s->attrs)
            if (a >= 24 && a <= 26) {
                weakness = a;
                break;
            }
    const char* const slots[3] = {"ITEM1", "ITEM2", "ITEM3"};
    int shownDrops = 0;
    // Slots with no chance are passed over and the rest move up. The bit still comes from k: if
    // slot 0 has no chance, slot 1 is written to ITEM1 but tested with bit 7.
    if (s && s->itemMax >= 1)
        for (int k = 0; k < 3 && shownDrops < 3; ++k) {
            int item = 0, chance = 0;
            DropSlot(*s, k, &item, &chance);
            if (chance <= 0) continue;
            char text[128];
            const ItemData* row = BookItem(item);
            // A revealed drop shows its icon number as text markup, followed by the name. If the
            // bit is unset or the item row is missing, dashes stand in for it.
            if ((bits >> (6 + k) & 1) && row)
                std::snprintf(text, sizeof text, "#%dI%s", row->icon, row->name ? row->name : "");
            else
                std::snprintf(text, sizeof text, "%s", kUnknownName);
            BookText(this, slots[shownDrops++], text);
        }
    // Empties the lines that are left, which could still hold the drops of the monster shown
    // before.
    for (int k = shownDrops; k < 3; ++k) BookText(this, slots[k], "");
}

int CZumoMonsterContents::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (r) return r;
    char path[300];
    std::snprintf(path, sizeof path, "visual/topic/%s.itp", picture.name);
    picture.Step(picture.name[0] ? path : nullptr);
    return 0;
}

void CZumoMonsterContents::Draw(MenuCanvas& canvas) {
    if (alpha < 0.0001f) {
        ClearUpdated();
        return;
    }
    const int wasUpdated = updated;
    const CZumoWindowBase* frame = ChildNamed(this, "MONSWINDOW");
    // Drawn before the base Draw, so the child windows come out on top of the picture. It fills
    // 256 by 256 units, inset by 6 from the frame's corner.
    if (wasUpdated && frame && picture.drawnSlot >= 0)
        canvas.SpriteQuad(picture.drawnSlot, frame->rect[0] + 6, frame->rect[1] + 6, frame->rect[0] + 262,
                          frame->rect[1] + 262, 0, 0, 1, 1, static_cast<float>(picture.fade) * alpha / 7.0f, 0, color,
                          0);
    CZumoWindowBase::Draw(canvas);
    const CZumoWindowBase* weak = ChildNamed(this, "WEAK");
    if (!wasUpdated || !weak) return;
    const float wx = weak->rect[0] + 126, wy = weak->rect[1];
    if (weakness >= 24 && weakness <= 26) {
        const int sheet = canvas.MenuComTexture();
        // The icons sit side by side, 32 texels wide, on a sheet of 512. For 25, u runs from 64 /
        // 512 = 0.125 to 0.1875.
        const float u0 = static_cast<float>(32 * (weakness - 24) + 32) / 512.0f;
        canvas.SpriteQuad(sheet, wx - 4, wy - 2, wx + 22, wy + 24, u0, 128.0f / 512.0f, u0 + 32.0f / 512.0f,
                          160.0f / 512.0f, alpha, 0, color, 0);
    } else {
        const int size = static_cast<int>(std::lround(weak->info.fontSize > 0 ? weak->info.fontSize : 16));
        canvas.Text(static_cast<int>(wx), static_cast<int>(wy), weakness == 0 ? kWeakLine : kNoWeakness, size, alpha,
                    1.0f, 0xFF000000u, 0);
    }
}

// ---------------------------------------------------------------- material book

void CZumoMaterialMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = ChildNamedAs<CZumoDiaryListMenu>(this, "MATERIALLIST");
    contents = ChildNamedAs<CZumoMaterialContents>(this, "MCONTENTS");
    title = ChildNamed(this, "TITLE");
    scrollMsg = ChildNamed(this, "SCROLLMSG");
    GameMain* gm = BookField();
    rows.clear();
    // A material is listed once its item has been obtained. With no running field the list stays
    // empty.
    if (const DiaryTables* d = CurrentDiaryTables())
        rows = GroupedRows(d->materialLib, [gm](const MaterialLibEntry& e) { return gm && gm->IsItemObtained(e.id); });
    if (list) {
        list->SetRows(rows.data(), static_cast<int>(rows.size()));
        if (list->GetCurrentKey() < 0) FirstEntryRow(list);
    }
    SelectMaterial(list ? list->GetCurrentKey() : -1);
}

void CZumoMaterialMenu::SelectMaterial(int i) {
    if (i < 0) i = 0;
    const DiaryTables* d = CurrentDiaryTables();
    // Headings and indexes outside the library are refused before current changes, so the page
    // keeps the last real material.
    if (!d || i >= static_cast<int>(d->materialLib.size()) || d->materialLib[static_cast<size_t>(i)].id < 0) return;
    current = i;
    const int r = contents ? contents->SetMaterial(i, d) : 0;
    // 0 means that the contents did not change, so title and scroll hint are left alone. A 2 means
    // that the list of droppers is long enough to need the hint.
    if (r == 0) return;
    if (title) title->SetText(d->materialLib[static_cast<size_t>(i)].name2);
    longDrops = r == 2;
    if (scrollMsg) scrollMsg->SetOpen(longDrops, 0, 1);
}

int CZumoMaterialMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    if (list && list->GetRowCount() > 0 && list->GetCurrentKey() != current) SelectMaterial(list->GetCurrentKey());
    return CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
}

void CZumoMaterialMenu::SetOpen(int on, int instant, int deep) {
    CZumoWindowBase::SetOpen(on, instant, deep);
    // Set after the base call, so the hint follows longDrops and does not open along with the menu
    // when there is nothing to scroll.
    if (scrollMsg) scrollMsg->SetOpen(on && longDrops ? 1 : 0, 0, 1);
}

// Returns 0 if nothing changed, 1 for a new material and 2 for one dropped by five or more
// monsters. SelectMaterial relies on these three values.
int CZumoMaterialContents::SetMaterial(int i, const DiaryTables* d) {
    if ((!IsOpen() && closing) || i == current || !d || i < 0 || i >= static_cast<int>(d->materialLib.size()))
        return 0;
    current = i;
    const MaterialLibEntry& e = d->materialLib[static_cast<size_t>(i)];
    const ItemData* row = BookItem(e.id);
    icon = row ? row->icon : -1;
    BookText(this, "MSG", e.description);
    const char* const places[3] = {"PLACE1", "PLACE2", "PLACE3"};
    // Emptied first, because a material with fewer known places would otherwise keep names from
    // the one before.
    for (const char* p : places) BookText(this, p, "");
    GameMain* gm = BookField();
    CGame* g = MenuGame() ? MenuGame() : CurrentGame();
    if (gm && g && e.id >= 0 && e.id < static_cast<int>(g->tables.harvestIndex.size())) {
        // Maps the item id to its row in the found places. Items that are not harvested give an
        // index outside the range and show no places.
        const int h = g->tables.harvestIndex[static_cast<size_t>(e.id)];
        if (h >= 0 && h < kHarvestMaterialMax)
            for (int k = 0; k < kFoundPlaceEntries; ++k) {
                const int map = gm->inventory.foundPlaces[h][k];
                // A map number of 0 ends the list early. The places array has three names, so
                // kFoundPlaceEntries has to stay within three.
                if (map == 0) break;
                const char* name = gm->GetMapText(map);
                BookText(this, places[k], name ? name : "");
            }
    }
    // Has to run before droppers is read below, because it is this call that fills the list for
    // the new material.
    SetUpScroll();
    auto* drops = ChildNamedAs<CZumoDropMonsListMenu>(this, "DROPMONSLIST");
    return drops && drops->droppers.size() >= 5 ? 2 : 1;
}

void CZumoMaterialContents::SetUpScroll() {
    auto* drops = ChildNamedAs<CZumoDropMonsListMenu>(this, "DROPMONSLIST");
    const DiaryTables* d = CurrentDiaryTables();
    int r = 0;
    if (drops && d && current >= 0 && current < static_cast<int>(d->materialLib.size()))
        r = drops->SetItem(d->materialLib[static_cast<size_t>(current)].id, d);
    // The list of droppers is open just when it has entries and this pane is open itself. That is
    // why SetOpen runs this method again.
    if (drops) drops->SetOpen(r > 0 && IsOpen() ? 1 : 0, 0, 1);
    scrollable = r == 2;
    lowest = 0;
    if (r > 0 && drops)
        lowest = std::min(0.0f, info.hitBottom - (drops->info.y + drops->info.height));
    position = speed = 0;
}

void CZumoMaterialContents::SetOpen(int on, int instant, int deep) {
    CZumoWindowBase::SetOpen(on, instant, deep);
    // The opening state has changed, so the dropper list is rebuilt and reopened or closed to
    // match, and the scroll goes back to the top.
    if (current >= 0) SetUpScroll();
}

void CZumoMaterialContents::Draw(MenuCanvas& canvas) {
    if (alpha < 0.0001f) {
        ClearUpdated();
        return;
    }
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    const CZumoWindowBase* frame = ChildNamed(this, "ICONWINDOW");
    GameMain* gm = BookField();
    // Drawn after the base Draw, so the icon lies on top of its frame. An icon of -1 means that
    // the item row was not found.
    if (wasUpdated && icon >= 0 && frame && gm)
        gm->DrawIcon(icon, frame->rect[0] + 16, frame->rect[1] + 16, alpha, 4.0f, color);
}

void CZumoDropMonsListMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    back = ChildNamed(this, "BACKWINDOW");
}

// Collects the monsters that drop an item and sizes the list for them. Returns 0 for none, 1 for
// up to four and 2 for five or more, the same limit that SetMaterial tests.
int CZumoDropMonsListMenu::SetItem(int id, const DiaryTables* d) {
    droppers.clear();
    item = id;
    GameMain* gm = BookField();
    if (d)
        for (const MonsterLibEntry& e : d->monsterLib) {
            const StatusRow* s = e.status;
            if (e.id < kMonsterBase || !s || s->itemMax <= 0) continue;
            for (int k = 0; k < 3; ++k) {
                int drop = 0, chance = 0;
                DropSlot(*s, k, &drop, &chance);
                // One match per monster is enough: the loop is left after it, so a monster with
                // the item in two slots is listed once. Its name is revealed by the bit of the
                // first matching slot.
                if (chance <= 0 || drop != id) continue;
                const int kind = e.id - kMonsterBase;
                const int known = gm && kind < kMonsterKinds ? (gm->bestiary[kind] >> (6 + k)) & 1 : 0;
                droppers.push_back({s->name, known});
                break;
            }
            if (droppers.size() >= static_cast<size_t>(kMonsterKinds)) break;
        }
    const int n = static_cast<int>(droppers.size());
    // Two names share a line, so the count is halved and rounded up. Five names take three lines,
    // which gives 28 * 3 + 46 = 130.
    const float h = 28.0f * static_cast<float>((n + 1) / 2) + 46.0f;
    info.height = h;
    if (back) back->info.height = h;
    return n == 0 ? 0 : n < 5 ? 1 : 2;
}

void CZumoDropMonsListMenu::Draw(MenuCanvas& canvas) {
    if (alpha < 0.0001f) {
        ClearUpdated();
        return;
    }
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    if (!wasUpdated) return;
    const float bx = back ? back->rect[0] : rect[0], by = back ? back->rect[1] : rect[1];
    for (size_t i = 0; i < droppers.size(); ++i) {
        // Even entries go in the left column and odd ones in the right. Entry 3 is drawn at x +
        // 319 and y + 52, the second line.
        const float x = bx + (i % 2 ? 319.0f : 32.0f), y = by + 24.0f + 28.0f * static_cast<float>(i / 2);
        canvas.Text(static_cast<int>(x), static_cast<int>(y), droppers[i].known ? droppers[i].name : kUnknownName, 22,
                    alpha, 1.0f, 0xFF000000u, 0);
    }
}

// ---------------------------------------------------------------- class table

bool IsDiaryMenuClass(int classId) { return classId >= 53 && classId <= 69; }

// Covers the same ids, 53 to 69, that IsDiaryMenuClass accepts, so a new class has to be added in
// both places. Other ids give null.
CZumoWindowBase* NewDiaryMenuWindow(int classId) {
    switch (classId) {
    case 53: return NewMenuWindow<CZumoDiaryTopMenu>();
    case 54: return NewMenuWindow<CZumoTab>();
    case 55: return NewMenuWindow<CZumoStoryMenu>();
    case 56: return NewMenuWindow<CZumoStoryContents>();
    case 57: return NewMenuWindow<CZumoDiaryListMenu>();
    case 58: return NewMenuWindow<CZumoDiaryListBtn>();
    case 59: return NewMenuWindow<CZumoQuestMenu>();
    case 60: return NewMenuWindow<CZumoQuestContents>();
    case 61: return NewMenuWindow<CZumoMonsterMenu>();
    case 62: return NewMenuWindow<CZumoMonsterContents>();
    case 63: return NewMenuWindow<CZumoMaterialMenu>();
    case 64: return NewMenuWindow<CZumoMaterialContents>();
    case 65: return NewMenuWindow<CZumoDropMonsListMenu>();
    case 66: return NewMenuWindow<CZumoManualMenu>();
    case 67: return NewMenuWindow<CZumoAsyncLoadDraw>();
    case 68: return NewMenuWindow<CZumoRecordMenu>();
    case 69: return NewMenuWindow<CZumoRecordContents>();
    default: return nullptr;
    }
}
