// Damaged data: every file of the sample data set is damaged in turn (cut to
// half, cut to nothing, its first bytes inverted) and read again by the
// reader the game uses for it, in this process. A damaged file must either
// give what the intact one gives or raise an alert that names it, and never
// crash. The pack cut in half is also played by the game program itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/pools.h"
#include "core/bytes.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "core/math_matrix.h"
#include "core/module.h"
#include "core/pack.h"
#include "actor/motion/motionscr.h"
#include "actor/motion/objset.h"
#include "core/safefile.h"
#include "effect/efxmgr.h"
#include "field/map/placement.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/headless_game.h"
#include "fixtures/it3_writer.h"
#include "fixtures/soft_font_sink.h"
#include "image/font_cfm2.h"
#include "image/font_mgr.h"
#include "image/movie.h"
#include "image/texhandover.h"
#include "image/texload.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/it3stream.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/audio.h"
#include "platform/fs.h"
#include "scr/scrvm.h"
#include "sound/envse.h"
#include "sound/soundtables.h"

#include "robust/sample_pack.h"
#include "support/sample_set.h"
#include "support/scoped.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using robust::ReadBytes;

void WriteBytes(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                               std::streamsize(b.size()));
}

// FNV-1a, enough to tell two loads apart.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    Digest& Add(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
        return *this;
    }
    Digest& Add(const Bytes& b) { return Add(b.data(), b.size()); }
    Digest& Add(const std::string& s) { return Add(s.data(), s.size()); }
    Digest& Add(int64_t v) { return Add(&v, sizeof v); }
    std::string Text() const { return std::to_string(h); }
};

using robust::ListPack;
using robust::PackMember;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

enum class Damage { Half, Empty, Header, Huge };
const char* DamageName(Damage d) {
    switch (d) {
    case Damage::Half: return "cut to half";
    case Damage::Empty: return "cut to nothing";
    case Damage::Header: return "header inverted";
    case Damage::Huge: return "size words huge";
    }
    return "";
}

Bytes Damaged(const Bytes& b, Damage d) {
    switch (d) {
    case Damage::Half: return Bytes(b.begin(), b.begin() + std::ptrdiff_t(b.size() / 2));
    case Damage::Empty: return {};
    case Damage::Header: {
        Bytes out = b;
        for (size_t i = 0; i < out.size() && i < 4; ++i) out[i] = uint8_t(~out[i]);
        return out;
    }
    case Damage::Huge: {
        // The words after a magic, where counts and sizes sit, read as 2 GB.
        Bytes out = b;
        for (size_t at = 4; at + 4 <= out.size() && at < 16; at += 4) WriteU32LE(out.data() + at, 0x7FFFFFF0u);
        return out;
    }
    }
    return b;
}

// A texture target that keeps a digest of what the readers hand over.
class DigestTarget : public TextureTarget {
public:
    int CreateTexture32(const char* name, uint32_t w, uint32_t h, const uint8_t* rgb, const uint8_t* alpha, int kind,
                        const DecodedImage*) override {
        d.Add(std::string(name)).Add(int64_t(w)).Add(int64_t(h)).Add(int64_t(kind));
        if (rgb) d.Add(rgb, size_t(w) * h * 3);
        if (alpha) d.Add(alpha, size_t(w) * h * 3);
        return ++made;
    }
    int CreatePaletteTexture(const char* name, uint32_t w, uint32_t h, const uint8_t* indices, const uint8_t* palette,
                             int) override {
        d.Add(std::string(name)).Add(int64_t(w)).Add(int64_t(h)).Add(indices, size_t(w) * h).Add(palette, 1024);
        return ++made;
    }
    int UploadPaletteFrame(int, const uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, int) override { return 1; }
    Digest d;
    int made = 0;
};

// Files whose format reads what these damages make of them, with no message:
// an arrangement is a sequence of fields with no end marker (cut anywhere it
// is a shorter one; changed bytes give a header of no known name or fields
// before the first header); a punctuation file's section without its end
// marker contributes nothing; a motion script's set without its end marker
// runs to the end; the effect list passes over short lines; the settings
// reader gives no message at all; and a puzzle table or compiled script
// without its eight-byte magic (emptied, its first bytes or the words after
// the fourth changed) is not loaded with no message. A cut one that keeps
// its magic is damage all the same.
bool ReadWithoutAMessage(const std::string& rel, Damage d) {
    for (const char* p : {"*.arg", "inc/*.txt", "motion/*.mtd", "efx/efxlist.txt", "config.ini"})
        if (plat::WildcardMatch(p, rel.c_str())) return true;
    // An emptied model or motion file is read: a root with nothing in it, a
    // motion that names no node. A picture that does not read (an ITP or a
    // PNG) is not loaded, and a PNG's rows cut off repeat its last pixel.
    if (d == Damage::Empty && plat::WildcardMatch("*.it3", rel.c_str())) return true;
    for (const char* p : {"*.itp", "*.png"})
        if (plat::WildcardMatch(p, rel.c_str())) return true;
    // Dictionary entries changed into bytes that are no UTF-8 are used as
    // they are.
    if (d == Damage::Huge && rel == "system/fontdat/sjisutf8.dat") return true;
    // A movie cut short ends where its frames end, as at its end.
    if (d == Damage::Half && plat::WildcardMatch("*.avi", rel.c_str())) return true;
    const bool magicLost = d != Damage::Half;
    return magicLost && (plat::WildcardMatch("text/puzzle.dat", rel.c_str()) || plat::WildcardMatch("script/*.bin", rel.c_str()));
}

// Files whose format's own alerts come at every read (an effect container
// at every load, a motion set at every request), so that a map change that
// reads such a file again says it again.
bool SaidAtEveryRead(const std::string& rel) {
    for (const char* p : {"efx/*.ite", "motion/*.mtd", "motion/*.mtb"})
        if (plat::WildcardMatch(p, rel.c_str())) return true;
    return false;
}

class DamagedData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        if (!FileSystemStarted()) FileSysBuffersInit();
        base_ = new fs::path(fs::temp_directory_path() / ("damage_" + std::to_string(::getpid())));
        fs::create_directories(*base_);
        ASSERT_TRUE(sampleset::MakeSampleSet(MAKESAMPLE_PATH, *base_ / "packed"));
        // The same set with every member of the pack as a loose file: the
        // readers see the same bytes, and one file is damaged at a time.
        const fs::path packed = *base_ / "packed", loose = *base_ / "loose";
        for (const auto& e : fs::recursive_directory_iterator(packed)) {
            if (!e.is_regular_file()) continue;
            const fs::path rel = fs::relative(e.path(), packed);
            if (rel == "data.lst" || rel == "data.psa") continue;
            fs::create_directories((loose / rel).parent_path());
            fs::copy_file(e.path(), loose / rel);
        }
        const Bytes lst = ReadBytes(packed / "data.lst"), psa = ReadBytes(packed / "data.psa");
        members_ = new std::vector<PackMember>(ListPack(lst));
        ASSERT_GT(members_->size(), 50u);
        for (const PackMember& m : *members_) {
            ASSERT_LE(uint64_t(m.sector) * 2048 + m.size, psa.size()) << m.path;
            const auto at = psa.begin() + std::ptrdiff_t(uint64_t(m.sector) * 2048);
            WriteBytes(loose / m.path, Bytes(at, at + m.size));
        }
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*base_, ec);
        delete base_;
        delete members_;
        base_ = nullptr;
        members_ = nullptr;
    }

    static std::string Loose() { return (*base_ / "loose").string(); }
    static std::string Packed() { return (*base_ / "packed").string(); }

    // Every file of the loose set whose relative path matches one of the patterns.
    static std::vector<std::string> Files(std::initializer_list<const char*> patterns) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(Loose())) {
            if (!e.is_regular_file()) continue;
            const std::string rel = fs::relative(e.path(), Loose()).generic_string();
            for (const char* p : patterns)
                if (plat::WildcardMatch(p, rel.c_str())) {
                    out.push_back(rel);
                    break;
                }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    using Reader = std::function<std::string(const std::string& root, const std::string& rel)>;
    // What the intact read of a file depends on: files with the same key
    // read the same intact set the same way, so it is read once for them
    // (a reader that starts the game and enters every map, whatever the file).
    using IntactKey = std::function<std::string(const std::string& rel)>;

    static IntactKey AnyFile() {
        return [](const std::string&) { return std::string(); };
    }

    // Reads each file intact and then with every damage. A damaged file
    // must read as the intact one or be named by an alert, once (strict;
    // at every read for the files of SaidAtEveryRead);
    // plain texts, where a cut leaves a shorter text, need only not crash.
    void Check(const std::string& root, const std::vector<std::string>& files, const Reader& read,
               std::initializer_list<Damage> damages = {Damage::Half, Damage::Empty, Damage::Header, Damage::Huge},
               bool strict = true, const IntactKey& intactKey = {}) {
        ASSERT_FALSE(files.empty());
        std::map<std::string, std::string> intactReads;
        for (const std::string& rel : files) {
            const fs::path path = fs::path(root) / rel;
            const Bytes intact = ReadBytes(path);
            const std::string key = intactKey ? intactKey(rel) : rel;
            auto known = intactReads.find(key);
            if (known == intactReads.end()) {
                plat::AlertSink alerts;
                known = intactReads.emplace(key, read(root, rel)).first;
                EXPECT_EQ(alerts.Count(), 0u) << rel << " intact: " << (alerts.Count() ? alerts.Messages()[0] : "");
            }
            const std::string& expected = known->second;
            const std::string title = Lower(fs::path(rel).filename().string());
            for (Damage d : damages) {
                WriteBytes(path, Damaged(intact, d));
                plat::AlertSink alerts;
                const std::string got = read(root, rel);
                const std::vector<std::string> messages = alerts.Messages(), named = alerts.Files();
                size_t naming = 0;
                std::string said;
                for (size_t i = 0; i < messages.size(); ++i) {
                    naming += (Lower(messages[i]) + "|" + Lower(named[i])).find(title) != std::string::npos;
                    said += " [" + messages[i] + "|" + named[i] + "]";
                }
                const bool every = SaidAtEveryRead(rel);
                if (strict && !ReadWithoutAMessage(rel, d) && got != expected) {
                    EXPECT_GE(naming, 1u) << rel << " " << DamageName(d) << ": read differently; alerts:" << said;
                    EXPECT_TRUE(every || naming == 1u) << rel << " " << DamageName(d) << ": alerts:" << said;
                } else {
                    EXPECT_TRUE(every || naming <= 1u) << rel << " " << DamageName(d) << ": alerts:" << said;
                }
                WriteBytes(path, intact);
            }
        }
    }

    static fs::path* base_;
    static std::vector<PackMember>* members_;
};
fs::path* DamagedData::base_ = nullptr;
std::vector<PackMember>* DamagedData::members_ = nullptr;

// A group of files whose every read starts the game or enters maps takes
// minutes under the sanitizers: it is read in parts (every n-th file of the
// group in one), each a case of its own, which ctest runs side by side.
class DamagedDataPart : public DamagedData, public testing::WithParamInterface<int> {
protected:
    std::vector<std::string> Part(const std::vector<std::string>& files, int parts) const {
        std::vector<std::string> part;
        for (size_t i = size_t(GetParam()); i < files.size(); i += size_t(parts)) part.push_back(files[i]);
        return part;
    }
};

// The game set up on a data root as its start does it: tables, scripts,
// definitions and the party's motion scripts.
struct SetUpGame {
    explicit SetUpGame(const std::string& root) {
        Game().SetDataRoot(root.c_str());
        game.Init(nullptr);
        game.Setup();
    }
    ~SetUpGame() {
        game.Release();
        ReleaseGamePools();
        Game().SetDataRoot(nullptr);
    }
    CGame game;
};

TEST_F(DamagedData, Pictures) {
    Check(Loose(), Files({"*.itp", "*.png"}), [](const std::string& root, const std::string& rel) {
        DigestTarget target;
        TextureLoadOptions options;
        const std::string path = root + "/" + rel;
        const int slot = LoadTextureFile(path.c_str(), target, options);
        return std::to_string(slot) + ":" + target.d.Text();
    });
}

TEST_F(DamagedData, FontsAndDictionaries) {
    Check(Loose(), Files({"system/pspfont.dat"}), [](const std::string& root, const std::string& rel) {
        fixtures::SoftFontSink sink(64, 64);
        CFontMgr_V fonts;
        const int r = fonts.Load(&sink, (root + "/" + rel).c_str());
        int w = 0, h = 0;
        const float width = fonts.IsLoaded() ? fonts.GetTextWidth("Abc 019", 1.0f, &w, &h, 1.0f) : -1.0f;
        fonts.Release();
        return std::to_string(r) + ":" + std::to_string(fonts.IsLoaded()) + ":" + std::to_string(width);
    });
    Check(Loose(), Files({"system/fontdat/*"}), [](const std::string& root, const std::string&) {
        fixtures::SoftFontSink sink(64, 64);
        FontCfm2 font;
        const bool ok = font.Load(&sink, 72, (root + "/system/fontdat/font.itf").c_str(),
                                  (root + "/system/fontdat/sjisutf8.dat").c_str(),
                                  (root + "/system/fontdat/utf8sjis.dat").c_str());
        int w = 0, h = 0, b = 0;
        const int m = font.MeasureText("Abc 019", 16.0f, &w, &h, &b, 1.0f);
        Digest d;
        d.Add(int64_t(ok)).Add(int64_t(m)).Add(int64_t(w)).Add(int64_t(h));
        const SjisToUtf8Dic* s2u = GetSJIStoUTF8Dic();
        const Utf8ToSjisDic* u2s = GetUTF8toSJISDic();
        d.Add(int64_t(s2u && s2u->Loaded() ? s2u->EntryCount() : 0)).Add(int64_t(u2s && u2s->Loaded()));
        for (uint32_t i = 0; s2u && i < 8000; i += 97) d.Add(std::string(s2u->Entry(i)));
        char out[64];
        ConvertUTF8toSJIS(out, "\xE4\xB8\x80\xE4\xBA\x8C", sizeof out, u2s, nullptr);
        d.Add(std::string(out));
        font.Release(true);
        return d.Text();
    });
}

TEST_F(DamagedData, TitleModel) {
    Check(Loose(), Files({"*.it3"}), [](const std::string& root, const std::string& rel) {
        const Bytes bytes = ReadBytes(fs::path(root) / rel);
        ClearModelRegistries();
        CObj* model = NewObj();
        It3MemoryStream stream(bytes.data(), bytes.size(), fs::path(rel).filename().c_str());
        const int ok = model->ReadIt3(stream, 0, 0, 0, 0, 0, 0);
        model->FreeChildNames();
        const std::string s = std::to_string(ok) + ":" + std::to_string(model->CountNodes()) + ":" +
                              std::to_string(model->CalcMemorySize(true));
        DeleteObj(model);
        ClearModelRegistries();
        return s;
    });
}

TEST_F(DamagedData, Movie) {
    Check(Loose(), Files({"*.avi"}), [](const std::string& root, const std::string& rel) {
        CVideoStream video;
        if (video.OpenFile((root + "/" + rel).c_str()) != 0) return std::string("not opened");
        Digest d;
        d.Add(int64_t(video.width)).Add(int64_t(video.height));
        video.Run();
        while (!video.IsStopped()) video.UpdateFrame();
        d.Add(int64_t(video.framesDecoded));
        return d.Text();
    });
}

TEST_F(DamagedData, Sounds) {
    // As the sound server takes them: music streamed when it can be, else
    // (and effects always) decoded whole.
    Check(Loose(), Files({"debug/bgm/*", "debug/se/*"}), [](const std::string& root, const std::string& rel) {
        const std::string path = root + "/" + rel;
        Digest d;
        std::unique_ptr<plat::AudioStream> music = rel.rfind("debug/bgm/", 0) == 0 ? plat::OpenOggStream(path) : nullptr;
        if (music) {
            std::vector<float> out(2 * 4096);
            for (size_t n; (n = music->Read(out.data(), 4096)) > 0;) d.Add(out.data(), n * 2 * sizeof(float));
            return "stream " + d.Text();
        }
        plat::ClipPtr clip = plat::LoadAudioFile(path);
        d.Add(int64_t(clip != nullptr));
        if (clip) d.Add(clip->samples.data(), clip->samples.size() * sizeof(float));
        return d.Text();
    });
    Check(Loose(), Files({"text/bgmtbl.tbb", "text/setbl.tbb"}), [](const std::string& root, const std::string& rel) {
        Digest d;
        if (rel == "text/bgmtbl.tbb") {
            std::vector<BGMEntry> table(kBGMTableSize);
            d.Add(int64_t(LoadBGMTable((root + "/" + rel).c_str(), table.data())));
            d.Add(table.data(), table.size() * sizeof(BGMEntry));
        } else {
            std::vector<SEEntry> table(kSETableSize);
            d.Add(int64_t(LoadSETable((root + "/" + rel).c_str(), table.data())));
            d.Add(table.data(), table.size() * sizeof(SEEntry));
        }
        return d.Text();
    });
}

TEST_F(DamagedData, StartupModule) {
    Check(Loose(), Files({"system/1stload.dat"}), [](const std::string& root, const std::string& rel) {
        CCLmModule* module = LoadCCLmImage((root + "/" + rel).c_str(), 1);
        Digest d;
        d.Add(int64_t(module != nullptr));
        if (module) {
            SetCCLm(module, 0);
            for (const char* name : {"black.itp", "white.itp"}) {
                std::vector<uint8_t> bytes;
                d.Add(int64_t(ReadWholeFile(name, &bytes))).Add(bytes);
            }
            SetCCLm(nullptr, 0);
            DeleteCCLm(module);
        }
        return d.Text();
    });
}

// The game's set-up reads the tables, the scripts, the punctuation and
// definition texts, the effect list and its own pictures.
class DamagedGameSetup : public DamagedDataPart {};
constexpr int kGameSetupParts = 4;
TEST_P(DamagedGameSetup, Part) {
    const std::vector<std::string> files =
        Part(Files({"text/*.tbb", "text/*.dat", "script/*", "inc/*", "efx/*.txt"}), kGameSetupParts);
    Check(Loose(), files, [](const std::string& root, const std::string&) {
        Game().SetDataRoot(root.c_str());
        CGame game;
        game.Init(nullptr);
        game.Setup();
        const GameTables& t = game.tables;
        Digest d;
        d.Add(int64_t(t.itemRowsLoaded)).Add(int64_t(t.SkillCount())).Add(int64_t(t.shops.size()));
        d.Add(int64_t(t.equipCount)).Add(int64_t(t.motionScriptPaths.size())).Add(int64_t(t.partyEnd));
        d.Add(int64_t(t.status.size())).Add(int64_t(t.mapNames.size())).Add(int64_t(t.Map3DModelCount()));
        d.Add(int64_t(game.puzzleTable.infoCount)).Add(int64_t(game.diary.storyCount));
        d.Add(int64_t(game.diary.questCount)).Add(int64_t(game.menuLayout.windowCount));
        d.Add(int64_t(game.residentScripts)).Add(int64_t(game.definitionSource >= 0)).Add(int64_t(game.argPunct >= 0));
        // A script loaded later, by name.
        const int32_t demo = LoadScript("demo");
        d.Add(int64_t(demo >= 0));
        if (demo >= 0) ReleaseScript(demo);
        game.Release();
        ReleaseGamePools();
        Game().SetDataRoot(nullptr);
        return d.Text();
    }, {Damage::Half, Damage::Empty, Damage::Header, Damage::Huge}, true, AnyFile());
}
INSTANTIATE_TEST_SUITE_P(DamagedData, DamagedGameSetup, testing::Range(0, kGameSetupParts));

// The field's map files: entry areas and event boxes.
TEST_F(DamagedData, EntryAreasAndEventBoxes) {
    Check(Loose(), Files({"map/entry/*.ent", "map/*.evb"}), [](const std::string& root, const std::string& rel) {
        const std::string path = root + "/" + rel;
        Digest d;
        if (rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".ent") == 0) {
            EntBase entries;
            d.Add(int64_t(entries.Load(path.c_str()))).Add(int64_t(entries.Count()));
            for (int i = 0; i < entries.Count(); ++i) d.Add(entries.GetEntry(i), sizeof(EntRecord));
        } else {
            EvBox boxes;
            d.Add(int64_t(boxes.Load(path.c_str()))).Add(int64_t(boxes.Count()));
            for (int i = 0; i < boxes.Count(); ++i) {
                EvBoxRecord b;
                if (boxes.CopyBox(i, &b)) d.Add(std::string(b.name, strnlen(b.name, sizeof b.name)));
            }
        }
        return d.Text();
    });
}

// The modules a map and an event mount: every member read back through them.
TEST_F(DamagedData, Modules) {
    Check(Loose(), Files({"pack/*.1mp", "pack/*.3se", "pack/*.4sp", "efx/*.iep"}),
          [](const std::string& root, const std::string& rel) {
              const std::string path = root + "/" + rel;
              // Map packs and event packs are read from their file, the others whole.
              const bool fileBacked = rel.find(".1mp") != std::string::npos || rel.find(".iep") != std::string::npos;
              CCLmModule* module = fileBacked ? OpenCCLmFile(path.c_str(), 1) : LoadCCLmImage(path.c_str(), 0);
              Digest d;
              d.Add(int64_t(module != nullptr));
              if (module && SetCCLm(module, 5)) {
                  std::vector<CCLmEntry> entries(size_t(std::max(GetCCLmEntryCount(5), 0)));
                  const int n = ListCCLmEntries(5, entries.data(), int(entries.size()));
                  for (int i = 0; i < n; ++i) {
                      const std::string name(entries[size_t(i)].name, strnlen(entries[size_t(i)].name, kCCLmNameSize));
                      std::vector<uint8_t> bytes;
                      d.Add(name).Add(int64_t(ReadWholeFile(name.c_str(), &bytes))).Add(bytes);
                  }
                  SetCCLm(nullptr, 5);
              }
              if (module) DeleteCCLm(module);
              return d.Text();
          });
}

// Motion scripts as the game asks for them (by the text's name; a compiled
// twin is taken in its place), after its start loaded the party's.
class DamagedMotionScripts : public DamagedDataPart {};
constexpr int kMotionScriptParts = 6;
TEST_P(DamagedMotionScripts, Part) {
    const std::vector<std::string> files = Part(Files({"motion/*.mtd", "motion/*.mtb"}), kMotionScriptParts);
    Check(Loose(), files, [](const std::string& root, const std::string& rel) {
        SetUpGame g(root);
        std::string text = rel;
        text.back() = 'd';
        const int i = LoadMotionScript(&g.game, text.c_str());
        Digest d;
        d.Add(int64_t(i >= 0));
        // Which of the two forms served is not compared: a text that changed
        // is read in place of its twin, as it should be.
        if (CMotionScr* m = i >= 0 ? MotionScriptPool().items[i] : nullptr)
            for (const std::string& set : m->ListSets()) d.Add(set);
        return d.Text();
    });
}
INSTANTIATE_TEST_SUITE_P(DamagedData, DamagedMotionScripts, testing::Range(0, kMotionScriptParts));

// Effect containers: the definitions they give.
TEST_F(DamagedData, Effects) {
    Check(Loose(), Files({"efx/*.ite"}), [](const std::string& root, const std::string& rel) {
        auto efx = std::make_unique<CEfxMgr>();
        efx->Init(nullptr, 0);
        Digest d;
        d.Add(int64_t(efx->LoadEfxFile((root + "/" + rel).c_str()))).Add(int64_t(efx->CountDefinitions()));
        efx->Release();
        return d.Text();
    });
}

// The field's own map change, headless, into each map given: what the scene,
// the placed objects, the modules, the entry areas and the event boxes hold.
// look, when given, sees the field after each change.
std::string EnterMaps(const std::string& root, const std::vector<std::string>& maps,
                      const std::function<void(GameMain&)>& look = {}) {
    Atode atode;
    CGame* game = fixtures::StartHeadlessGame(root, atode);
    Digest d;
    GameMain* gm = CreateGameMain(*game, 0, 0);
    d.Add(int64_t(gm != nullptr));
    if (gm) {
        EnvSEManager emitters;
        gm->argLoader.envSe = &emitters;
        for (const std::string& map : maps) {
            const std::string relative = "map/" + map + "/" + map + ".arg";
            char path[600];
            const char* rooted = Game().MakeRootPath(relative.c_str(), path, sizeof path);
            gm->ChangeMap(rooted ? rooted : relative.c_str(), 0);
            d.Add(int64_t(gm->argLoader.IsLoaded())).Add(int64_t(gm->mapChange.seModule != nullptr));
            d.Add(int64_t(gm->mapChange.spModule != nullptr)).Add(int64_t(gm->mapChange.mapScript >= 0));
            if (const MapScene* s = gm->mapScene) {
                d.Add(int64_t(s->modelCount)).Add(s->counts, sizeof s->counts).Add(int64_t(s->nodeSet.count));
                d.Add(s->extent, sizeof s->extent);
            }
            for (int i = 0; i < ArrangePool::Count(); ++i)
                if (const CArrangeBase* o = ArrangePool::At(i)) {
                    d.Add(std::string(o->placeName, strnlen(o->placeName, sizeof o->placeName)));
                    d.Add(int64_t(o->kind));
                }
            d.Add(int64_t(gm->entBase.Count())).Add(int64_t(gm->evBox.Count()));
            for (const EnvSEEmitter& e : emitters.emitters) d.Add(int64_t(e.kind)).Add(int64_t(e.seId));
            if (look) look(*gm);
        }
        gm->argLoader.envSe = nullptr;
        DestroyGameMain(*game);
    }
    game->Release();
    SetCurrentGame(nullptr);
    CalcAtode(0, 1);
    SetGlobalAtode(nullptr);
    atode.Release();
    delete game;
    return d.Text();
}

// The sample's maps.
const std::vector<std::string> kMaps = {"smp01", "smp02", "smp03"};

// The maps whose own file rel is: those its path names, or every map.
std::vector<std::string> MapsOf(const std::string& rel) {
    std::vector<std::string> maps;
    for (const std::string& m : kMaps)
        if (rel.find(m) != std::string::npos) maps.push_back(m);
    return maps.empty() ? kMaps : maps;
}

// What reading with path holding bytes said (the file's own bytes are put
// back afterwards): the alerts and what reached the error stream.
struct Said {
    std::vector<std::string> alerts;
    std::string err;
};
Said ReadWithFile(const fs::path& path, const Bytes& bytes, const Bytes& intact, const std::function<void()>& read) {
    WriteBytes(path, bytes);
    plat::AlertSink alerts;
    testsupport::Captured captured;
    read();
    Said said{alerts.Messages(), captured.Take()};
    WriteBytes(path, intact);
    return said;
}

// A map's own files (its models and their collision, arrangement, entry
// areas, event boxes, packs and script), read by entering that map.
class DamagedMapFiles : public DamagedDataPart {};
constexpr int kMapFileParts = 8;
TEST_P(DamagedMapFiles, Part) {
    Check(
        Loose(), Part(Files({"map/*", "pack/map/*"}), kMapFileParts),
        [](const std::string& root, const std::string& rel) { return EnterMaps(root, MapsOf(rel)); },
        {Damage::Half, Damage::Empty, Damage::Header, Damage::Huge}, true, [](const std::string& rel) {
            std::string key;
            for (const std::string& m : MapsOf(rel)) key += m + " ";
            return key;
        });
}
INSTANTIATE_TEST_SUITE_P(DamagedData, DamagedMapFiles, testing::Range(0, kMapFileParts));

// Files every map may use (motion scripts, effects, monster behaviour), read
// by entering each map in turn.
class DamagedFieldSharedFiles : public DamagedDataPart {};
constexpr int kFieldSharedParts = 8;
TEST_P(DamagedFieldSharedFiles, Part) {
    Check(Loose(), Part(Files({"motion/*", "efx/*.ite", "efx/*.iep", "text/*.sab"}), kFieldSharedParts),
          [](const std::string& root, const std::string&) { return EnterMaps(root, kMaps); },
          {Damage::Half, Damage::Empty, Damage::Header, Damage::Huge}, true, AnyFile());
}
INSTANTIATE_TEST_SUITE_P(DamagedData, DamagedFieldSharedFiles, testing::Range(0, kFieldSharedParts));

// The arrangement as its grammar reads it, on the map change. A header of no
// known name (a section some tool writes of its own, or a name a flipped
// byte changed) is ignored with its body; fields before the first header
// belong to no section and are passed over; a last line without its break
// is a line like any other. No alert; the first two get one line on the
// error stream naming the file, and every other section loads.
TEST_F(DamagedData, ArrangementReadAsItsGrammarReadsIt) {
    const fs::path path = fs::path(Loose()) / "map/smp01/smp01.arg";
    const Bytes intact = ReadBytes(path);
    const std::string text(intact.begin(), intact.end());
    struct Seen {
        int placed = 0, area = 0, entries = 0, boxes = 0, motionScripts = 0;
        bool operator==(const Seen&) const = default;
    };
    auto enter = [&](Seen* seen) {
        EnterMaps(Loose(), {"smp01"}, [&](GameMain& gm) {
            seen->placed = ArrangePool::Count();
            seen->area = gm.areaNumber;
            seen->entries = gm.entBase.Count();
            seen->boxes = gm.evBox.Count();
            seen->motionScripts = gm.argLoader.motionScriptCount;
        });
    };
    Seen whole;
    {
        plat::AlertSink alerts;
        enter(&whole);
        ASSERT_EQ(alerts.Count(), 0u) << alerts.Messages()[0];
    }
    ASSERT_GT(whole.placed, 0);
    ASSERT_GT(whole.motionScripts, 0);
    const size_t arrangement = text.find("[ARRANGEMENT]");
    ASSERT_NE(arrangement, std::string::npos);
    // A tool's own section just before the placed objects.
    const std::string tool = text.substr(0, arrangement) + "[EDITOR_GRID]\r\n4, 4, 0.5\r\n" + text.substr(arrangement);
    std::string flipped = text;
    for (const auto& [header, as] : {std::pair<std::string, std::string>{"[ARRANGEMENT]", "[\x1fRRANGEMENT]"},
                                     {"[MOTION_INCLUDE]", "[MO\xc5ION_INCLUDE]"}}) {
        const size_t at = flipped.find(header);
        ASSERT_NE(at, std::string::npos) << header;
        flipped.replace(at, header.size(), as);
    }
    Seen lost = whole;  // the flipped names' sections: no placed object, no motion script
    lost.motionScripts = 0;
    // The placed objects last, one more parked at their end: its line ends
    // the file, with its break or without, and is read either way.
    const size_t init = text.find("[INIT_SCRIPT]");
    ASSERT_GT(init, arrangement);
    const std::string lastLine =
        text.substr(0, arrangement) + text.substr(init) + text.substr(arrangement, init - arrangement) +
        "MONS, slime9, Slime, CHR_SLIME, 0, -100000, 12, 0, 90, \"\", mon01:mon01, --------, --------, --------";
    Seen withBreak;
    struct Case {
        const char* what;
        std::string text;
        std::string said;  // after the file's path ("" nothing said)
        const Seen* expected;  // null: the placed objects of the line's case, one more than the whole file's
    };
    const Case cases[] = {
        {"a tool's own section", tool, ": [EDITOR_GRID] ignored with its body (1 header of no known section)\n", &whole},
        {"two names with a flipped byte", flipped,
         ": [MO\xc5ION_INCLUDE] ignored with its body (2 headers of no known section)\n", &lost},
        {"fields before the first header", "smp01, 1\r\n" + text, ": 2 fields before the first header passed over\n",
         &whole},
        {"the last line with its break", lastLine + "\r\n", "", nullptr},
        {"the last line without its break", lastLine, "", &withBreak},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        const Said said = ReadWithFile(path, Bytes(c.text.begin(), c.text.end()), intact, [&] { enter(&seen); });
        EXPECT_TRUE(said.alerts.empty()) << said.alerts[0];
        const std::string& err = said.err;
        if (c.said.empty()) {
            EXPECT_EQ(err.find(path.string() + ":"), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find(path.string() + c.said), std::string::npos) << err;
            EXPECT_EQ(err.find(path.string() + ":"), err.rfind(path.string() + ":")) << "one line: " << err;
        }
        if (!c.expected) {
            EXPECT_GT(seen.placed, whole.placed);
            withBreak = seen;
            seen.placed = whole.placed;
        } else if (c.expected == &lost) {
            EXPECT_LT(seen.placed, whole.placed);
            seen.placed = whole.placed;
        }
        EXPECT_TRUE(seen == (c.expected ? *c.expected : whole))
            << seen.placed << " placed, area " << seen.area << ", " << seen.entries << " entries, " << seen.boxes
            << " boxes, " << seen.motionScripts << " motion scripts";
    }
}

// The leader's model as the field loaded it, or null.
CObj* LeaderModel(GameMain& gm) {
    const CCharMgr* leader = gm.GetLeader();
    ObjSetLibrary* sets = leader ? leader->ObjSets() : nullptr;
    const ObjectSet* set = sets ? sets->GetSet(leader->objSetId) : nullptr;
    return set ? set->model : nullptr;
}

TEST_F(DamagedData, LeaderMotionFileOfNodesAloneIsAPose) {
    const fs::path upper = fs::path(Loose()) / "chr/pc01/pc01_m1.it3";
    const Bytes intact = ReadBytes(upper);
    ASSERT_FALSE(intact.empty());
    using fixtures::It3Node;
    It3Node spine("Bone_spine"), head("Bone_head");
    spine.matrix = MatrixTranslation(1, 12, 0);
    head.matrix = MatrixTranslation(0, 13, 2);
    Bytes pose = fixtures::ChunkBytes("KAN7", {1, 2, 3, 4});
    const Bytes nodes = fixtures::BuildIt3({It3Node("root"), spine, head});
    pose.insert(pose.end(), nodes.begin(), nodes.end());
    const char* const bones[] = {"Bone_root", "Bone_spine", "Bone_head"};
    struct Seen {
        bool keyed[3] = {};
        std::string file[3];
        Matrix4 matrix[3];
    };
    auto enter = [&](Seen* seen) {
        EnterMaps(Loose(), {"smp01"}, [&](GameMain& gm) {
            CObj* model = LeaderModel(gm);
            if (!model) return;
            for (int i = 0; i < 3; ++i)
                if (const CObj* n = model->FindNode(bones[i], 0)) {
                    seen->keyed[i] = (n->m_flags & NF_KEY_ANIM) && n->m_keymat;
                    seen->file[i] = n->m_motfile;
                    seen->matrix[i] = n->m_matrix;
                }
        });
    };
    Seen before;
    {
        plat::AlertSink alerts;
        enter(&before);
        ASSERT_EQ(alerts.Count(), 0u) << alerts.Messages()[0];
    }
    ASSERT_TRUE(before.keyed[0] && before.keyed[1] && before.keyed[2]) << "the sample's motions are keyed";
    Seen seen;
    const Said said = ReadWithFile(upper, pose, intact, [&] { enter(&seen); });
    EXPECT_TRUE(said.alerts.empty()) << said.alerts[0];
    EXPECT_NE(said.err.find(upper.string() + ": motion file of nodes alone"), std::string::npos) << said.err;
    EXPECT_TRUE(seen.keyed[0]) << "below the layer: the body file's keys";
    EXPECT_EQ(seen.file[0], "pc01_m0.it3");
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(bones[i]);
        EXPECT_FALSE(seen.keyed[i]);
        EXPECT_EQ(seen.file[i], "pc01_m1.it3");
        for (int e = 0; e < 16; ++e) EXPECT_FLOAT_EQ(seen.matrix[i].m[e], before.matrix[i].m[e]) << e;
    }
}

// The leader's motions as the field loads them: its body file (layer 0)
// gives the spine, the head and the head's emotion node matrix animation
// (the memory alert of such animation is the design's, once a node), and
// its layer-1 file (from the spine up) names those three nodes in turn with
// no matrix chunk of their own. The next node's INFO drops the animation of
// the spine and the head for the matrices of their INFO chunks; the file's
// end only closes the last node, the emotion node, which keeps its
// animation.
TEST_F(DamagedData, LeaderMotionFilesLastNodeKeepsItsMatrixAnimation) {
    const fs::path lower = fs::path(Loose()) / "chr/pc01/pc01_m0.it3";
    const fs::path upper = fs::path(Loose()) / "chr/pc01/pc01_m1.it3";
    const Bytes lowerIntact = ReadBytes(lower), upperIntact = ReadBytes(upper);
    using fixtures::It3Node;
    const char* const names[] = {"Bone_spine", "Bone_head", "Null_Emotion"};
    std::vector<It3Node> animated = {It3Node("root"), It3Node("Bone_root")};
    std::vector<It3Node> named = {It3Node("root")};
    std::vector<Matrix4> frames[3];
    for (int i = 0; i < 3; ++i) {
        It3Node a(names[i]);
        for (int f = 0; f < 4; ++f) frames[i].push_back(MatrixTranslation(float(f), 10.0f + float(i), 0.5f));
        a.chunks.push_back({"MAN2", fixtures::MatrixAnimPayload("MAN2", frames[i])});
        animated.push_back(a);
        It3Node n(names[i]);
        n.matrix = MatrixTranslation(0.0f, 20.0f + float(i), 2.0f);
        named.push_back(n);
    }
    struct Seen {
        int frames[3] = {};
        Matrix4 matrix[3], frame1[3];
    };
    Seen seen;
    WriteBytes(lower, fixtures::BuildIt3(animated));
    const Said said = ReadWithFile(upper, fixtures::BuildIt3(named), upperIntact, [&] {
        EnterMaps(Loose(), {"smp01"}, [&](GameMain& gm) {
            CObj* model = LeaderModel(gm);
            if (!model) return;
            for (int i = 0; i < 3; ++i)
                if (const CObj* n = model->FindNode(names[i], 0)) {
                    seen.frames[i] = n->m_animat ? n->m_numframe : 0;
                    seen.matrix[i] = n->m_matrix;
                    if (n->m_animat && n->m_numframe > 1) seen.frame1[i] = n->m_animat[1];
                }
        });
    });
    WriteBytes(lower, lowerIntact);
    ASSERT_FALSE(said.alerts.empty()) << "the matrix animation is read";
    for (const std::string& a : said.alerts) EXPECT_NE(a.find("マトリクスアニメーション"), std::string::npos) << a;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(seen.frames[i], 0);
        for (int e = 0; e < 16; ++e) EXPECT_FLOAT_EQ(seen.matrix[i].m[e], named[size_t(i) + 1].matrix.m[e]) << e;
    }
    EXPECT_EQ(seen.frames[2], 4) << "the file's last node keeps its animation";
    for (int e = 0; e < 16; ++e) EXPECT_FLOAT_EQ(seen.frame1[2].m[e], frames[2][1].m[e]) << e;
}

// An empty layer-1 motion file of the leader is read as the field loads it:
// it names no node, so the nodes above the layer keep the body file's keys,
// and the load goes on with no alert; one line names the file.
TEST_F(DamagedData, LeaderEmptyMotionFileNamesNoNode) {
    const fs::path upper = fs::path(Loose()) / "chr/pc01/pc01_m1.it3";
    const Bytes intact = ReadBytes(upper);
    ASSERT_FALSE(intact.empty());
    const char* const bones[] = {"Bone_spine", "Bone_head"};
    bool keyed[2] = {};
    std::string file[2];
    const Said said = ReadWithFile(upper, {}, intact, [&] {
        EnterMaps(Loose(), {"smp01"}, [&](GameMain& gm) {
            CObj* model = LeaderModel(gm);
            ASSERT_NE(model, nullptr);
            for (int i = 0; i < 2; ++i)
                if (const CObj* n = model->FindNode(bones[i], 0)) {
                    keyed[i] = (n->m_flags & NF_KEY_ANIM) && n->m_keymat;
                    file[i] = n->m_motfile;
                }
        });
    });
    EXPECT_TRUE(said.alerts.empty()) << said.alerts[0];
    EXPECT_NE(said.err.find(upper.string() + ": empty motion file"), std::string::npos) << said.err;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(bones[i]);
        EXPECT_TRUE(keyed[i]);
        EXPECT_EQ(file[i], "pc01_m0.it3");
    }
}

// Settings texts: the settings reader gives no message, whatever a cut,
// emptied or flipped file holds; it need only not crash (its own tests show
// what it reads). The title id is the file's first nine bytes whatever they
// are: damaged, it need only not crash.
TEST_F(DamagedData, SettingsTexts) {
    Check(Loose(), Files({"config.ini"}), [](const std::string& root, const std::string& rel) {
        ReadConfig((root + "/" + rel).c_str());
        return std::to_string(g_config.WindowWidth) + ":" + std::to_string(g_config.BgmVolume);
    }, {Damage::Half, Damage::Empty, Damage::Header});
    Check(
        Loose(), Files({"savefile/titleid.txt"}),
        [](const std::string& root, const std::string& rel) {
            char text[10] = {};
            ReadTitleId(text, (root + "/" + rel).c_str());
            return std::string(text);
        },
        {Damage::Half, Damage::Empty, Damage::Header}, false);
}

// What reading with path holding bytes said (the file's own bytes are put
// back afterwards): every alert, and those naming the file.
struct SaidOf {
    std::vector<std::string> all, naming;
};
SaidOf ReadSayingOf(const fs::path& path, const Bytes& bytes, const std::function<void()>& read) {
    const Bytes intact = ReadBytes(path);
    WriteBytes(path, bytes);
    SaidOf said;
    {
        plat::AlertSink alerts;
        read();
        const std::vector<std::string> messages = alerts.Messages(), files = alerts.Files();
        said.all = messages;
        for (size_t i = 0; i < messages.size(); ++i)
            if (files[i] == path.string()) said.naming.push_back(messages[i]);
    }
    WriteBytes(path, intact);
    return said;
}

// The party's effect container as the field loads it, two fields in a row:
// a newer version is said at every load, as its format says ("unknown
// version of ITE file." for its first record, then "too many effect."),
// while a file cut inside a record is said once, however often it is loaded
// again.
TEST_F(DamagedData, PartyEffectContainerSaidAtEveryLoadOrOnce) {
    const fs::path path = fs::path(Loose()) / "efx/efx_pc01.ite";
    const Bytes intact = ReadBytes(path);
    ASSERT_GT(intact.size(), 40u);
    Bytes newer = intact;
    const float version = 1.02f;
    std::memcpy(newer.data() + 16, &version, 4);
    const Bytes cut(intact.begin(), intact.end() - 3);
    const auto twoFields = [] {
        EnterMaps(Loose(), {"smp01"});
        EnterMaps(Loose(), {"smp01"});
    };
    const SaidOf everyLoad = ReadSayingOf(path, newer, twoFields);
    EXPECT_EQ(everyLoad.naming, std::vector<std::string>(2, "unknown version of ITE file.\n"));
    EXPECT_EQ(std::count(everyLoad.all.begin(), everyLoad.all.end(), "too many effect."), 2);
    const SaidOf once = ReadSayingOf(path, cut, twoFields);
    EXPECT_EQ(once.naming, std::vector<std::string>{"broken ITE file.\n"});
}

// A map's compiled script cut inside its code still loads, and is said once,
// however often the map is entered again.
TEST_F(DamagedData, CutMapScriptIsSaidOnceAcrossMapChanges) {
    const fs::path path = fs::path(Loose()) / "script/smp01.bin";
    const Bytes intact = ReadBytes(path);
    ASSERT_GT(intact.size(), 64u);
    int loaded = 0;
    const SaidOf said = ReadSayingOf(path, Bytes(intact.begin(), intact.end() - 5), [&] {
        EnterMaps(Loose(), {"smp01", "smp02", "smp01"}, [&](GameMain& gm) {
            if (gm.mapChange.mapScript >= 0) ++loaded;
        });
    });
    EXPECT_EQ(loaded, 3) << "each map's script is loaded on its entry";
    EXPECT_EQ(said.naming, std::vector<std::string>{"script file cut short\n"});
}

// The pack as the game opens it: every member read back through it.
TEST_F(DamagedData, Pack) {
    const std::vector<PackMember>& members = *members_;
    const Reader read = [&](const std::string& root, const std::string&) {
        Digest d;
        const int open = OpenPackArchive((root + "/data.lst").c_str(), (root + "/data.psa").c_str());
        d.Add(int64_t(open));
        for (const PackMember& m : members) {
            std::vector<uint8_t> bytes;
            d.Add(int64_t(ReadWholeFile((root + "/" + m.path).c_str(), &bytes))).Add(bytes);
        }
        ClosePackArchive();
        return d.Text();
    };
    Check(Packed(), {"data.lst"}, read);
    // data.psa has no header of its own: its first bytes are a member's.
    Check(Packed(), {"data.psa"}, read, {Damage::Half, Damage::Empty});
}

}  // namespace
namespace {

// A damaged model or motion file is read again by every character and map
// that use it (a monster's each spawn, a door's each map entry): it is said
// once, on its first read.
TEST_F(DamagedData, DamagedModelsAndMotionsAreSaidOnceARun) {
    for (const char* rel : {"chr/mon01/mon01.it3", "chr/mon01/mon01_m0.it3", "chr/obj/door_m0.it3"}) {
        SCOPED_TRACE(rel);
        const fs::path path = fs::path(Loose()) / rel;
        const Bytes intact = ReadBytes(path);
        ASSERT_FALSE(intact.empty());
        const Said said = ReadWithFile(path, Damaged(intact, Damage::Half), intact,
                                       [&] { EnterMaps(Loose(), {"smp01", "smp02", "smp01"}); });
        ASSERT_EQ(said.alerts.size(), 1u);
        EXPECT_TRUE(said.alerts[0] == "damaged model file\n" || said.alerts[0] == "damaged motion file\n" ||
                    said.alerts[0].rfind("it3 chunk damaged: " + path.string(), 0) == 0)
            << said.alerts[0];
    }
}

}  // namespace
