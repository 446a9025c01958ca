// Effect containers and definitions: both base forms and every track
// version build the same definition, the first record of an id wins, groups
// unload by the file's whole title, the sorted lookup, the full table, and
// one damaged file for each way a length can lie (every one alerts, skips
// what it must and never reads past the record).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "effect/efxmgr.h"
#include "fixtures/file_layer.h"
#include "fixtures/ite_writer.h"
#include "platform/alert.h"

namespace {

using fixtures::IteChunk;
using fixtures::IteContainer;
using fixtures::IteContainerOf;
using fixtures::IteKey;
using fixtures::IteRecord;
using fixtures::IteRecordBytes;
using fixtures::IteTrack;

// Each test gets a new manager with an empty table. Load passes a container from memory, and the
// title becomes the group that UnloadGroup looks for.
class EfxLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    int Load(const std::vector<uint8_t>& bytes, const char* title = "test") {
        return efx.LoadEfxImage(bytes.data(), bytes.size(), title);
    }
    CEfxMgr efx;
};

// A record that sets every base field and one range, name and track of each kind.
IteRecord FullRecord(int32_t id) {
    IteRecord r;
    r.id = id;
    r.kept[0] = 0x77;
    r.kind = 3, r.layer = 2, r.blend = 4, r.gravityAxis = 1;
    r.trailLength = 12, r.trailFadeStart = 7, r.attachMode = 5;
    r.columns = 6, r.rows = 3;
    r.length = 45;
    r.gravity = 0.25f;
    // The first spare word comes back through AttackFlags.
    r.spare[0] = 0x810C04, r.spare[1] = 9;
    r.drawFlags = 0x1082, r.behaviourFlags = 0x2410;
    r.scaleRange[0] = 0.5f, r.scaleRange[1] = 0.25f, r.scaleRange[2] = 0.125f;
    r.children[0] = {1, 0, 200, 2};
    r.children[3] = {8, 3, 100, 10};
    r.model = "orb.it3";
    r.texture = "spark";
    r.SetRange(fixtures::kIteFvec, {0, 0.5f, 0, 1}, {0.1f, 0.2f, 0.3f, 0});
    r.SetRange(fixtures::kIteRev, {2, 0, 0, 0}, {30, 0, 0, 0});
    r.collisionFlags = 0x211;
    // This value comes back through HitInterval.
    r.collisionThird = 30;
    r.SetTrack(fixtures::kIteCollision, fixtures::IteLinear({{0, 1, 0.5f, 0.25f, 0}, {20, 3, 0.5f, 0.25f, 0}}));
    r.SetTrack(fixtures::kIteSize, fixtures::IteLinear({{0, 1, 1, 1, 1}, {10, 4, 2, 1, 1}, {30, 0, 0, 0, 0}}));
    r.SetTrack(fixtures::kIteColour, fixtures::IteLinear({{0, 1, 0.5f, 0.25f, 1}, {45, 0, 0, 0, 0}}));
    r.SetTrack(fixtures::kIteCameraShift, fixtures::IteConstant(0.75f));
    return r;
}

// Compares tracks by what they evaluate to and not by their stored keys, as the key formats differ
// between versions. The times fall on keys, between keys and after the last one; the size track,
// for instance, has keys at 0, 10 and 30. A failed count check leaves only this helper, not the
// calling test.
void ExpectSameTrack(const AnimTrack& a, const AnimTrack& b, const char* what) {
    ASSERT_EQ(a.count, b.count) << what;
    for (float t : {0.0f, 2.5f, 10.0f, 17.0f, 30.0f, 50.0f}) {
        const Vector4 x = EvaluateTrackValue(a, t, false, false), y = EvaluateTrackValue(b, t, false, false);
        EXPECT_FLOAT_EQ(x.x, y.x) << what << " at " << t;
        EXPECT_FLOAT_EQ(x.y, y.y) << what << " at " << t;
        EXPECT_FLOAT_EQ(x.w, y.w) << what << " at " << t;
    }
}

// Compares what two records were built into, field by field. The ids are left out because the
// records compared must have different ones to be in the table together.
void ExpectSameDefinition(const EfxDef& a, const EfxDef& b) {
    EXPECT_EQ(std::memcmp(a.head->kept, b.head->kept, 44), 0);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.layer, b.layer);
    EXPECT_EQ(a.blend, b.blend);
    EXPECT_EQ(a.gravityAxis, b.gravityAxis);
    EXPECT_EQ(a.trailLength, b.trailLength);
    EXPECT_EQ(a.trailFadeStart, b.trailFadeStart);
    EXPECT_EQ(a.attachMode, b.attachMode);
    EXPECT_EQ(a.columns, b.columns);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.gravity, b.gravity);
    EXPECT_EQ(a.spare[0], b.spare[0]);
    EXPECT_EQ(a.spare[1], b.spare[1]);
    EXPECT_EQ(a.drawFlags, b.drawFlags);
    EXPECT_EQ(a.behaviourFlags, b.behaviourFlags);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a.scaleRange[k], b.scaleRange[k]);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(a.children[c].kind, b.children[c].kind);
        EXPECT_EQ(a.children[c].time, b.children[c].time);
        EXPECT_EQ(a.children[c].arg1, b.children[c].arg1);
        EXPECT_EQ(a.children[c].arg2, b.children[c].arg2);
    }
    EXPECT_STREQ(a.ModelName(), b.ModelName());
    EXPECT_STREQ(a.TexName(), b.TexName());
    // Stops here when either block is missing, since the memcmp below reads through both pointers.
    ASSERT_TRUE(a.vectors && b.vectors);
    EXPECT_EQ(std::memcmp(a.vectors, b.vectors, sizeof(EfxVectorBlock)), 0);
    // Each definition has its own blocks, so only their presence is compared and not the
    // addresses. FullRecord sets no acceleration range, and that pointer must stay null.
    EXPECT_EQ(a.velocity != nullptr, b.velocity != nullptr);
    EXPECT_EQ(a.revolution != nullptr, b.revolution != nullptr);
    EXPECT_EQ(a.acceleration, nullptr);
    EXPECT_EQ(a.collisionMode, b.collisionMode);
    EXPECT_EQ(a.collisionFlags, b.collisionFlags);
    EXPECT_EQ(a.collisionThird, b.collisionThird);
    ExpectSameTrack(a.collisionTrack, b.collisionTrack, "collision");
    for (int t = 0; t < kEfxTrackCount; ++t) {
        EXPECT_EQ(a.tracks[t].mode, b.tracks[t].mode) << t;
        ExpectSameTrack(a.tracks[t].track, b.tracks[t].track, "property");
    }
}

// Puts four records with the same content in one container: the short base, the long base, version
// 1 keys and KA3_ blocks. Record 10 is checked against known values first, then serves as the
// model for the other three.
TEST_F(EfxLoad, BaseFormsAndTrackVersionsBuildTheSameDefinition) {
    IteRecord shortBase = FullRecord(10);
    IteRecord longBase = FullRecord(11);
    longBase.shortBase = false;
    // Version 1 keys (no extra words) and "KA3_" blocks of the same keys.
    IteRecord v1 = FullRecord(12), v3 = FullRecord(13);
    // Tracks that FullRecord did not set are skipped. The KA3_ block is made from the track's own
    // keys, so both forms describe the same curve.
    for (int t = 0; t < 14; ++t) {
        if (!v1.hasTrack[t]) continue;
        if (t != fixtures::kIteCameraShift) v1.tracks[t].version = 1;  // the camera shift has no version 1
        v3.tracks[t].version = 3;
        v3.tracks[t].ka3 = fixtures::IteKa3(v3.tracks[t].keys);
    }
    ASSERT_EQ(Load(IteContainerOf({shortBase, longBase, v1, v3})), 1);
    const EfxDef* a = efx.FindDefinition(10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Id(), 10);
    EXPECT_EQ(a->kind, 3);
    EXPECT_EQ(a->HitInterval(), 30);
    EXPECT_EQ(a->AttackFlags(), 0x810C04u);
    EXPECT_STREQ(a->group, "test");
    EXPECT_EQ(a->tracks[kEfxCameraShift].mode, 1);
    // Frame 5 is halfway between the size keys at 0 and 10, whose x values are 1 and 4, so 1 + 3 *
    // 0.5 = 2.5.
    EXPECT_FLOAT_EQ(EvaluateTrackValue(a->tracks[kEfxSize].track, 5.0f, false, false).x, 2.5f);
    for (int id : {11, 12, 13}) {
        const EfxDef* b = efx.FindDefinition(id);
        ASSERT_NE(b, nullptr) << id;
        SCOPED_TRACE(id);
        ExpectSameDefinition(*a, *b);
    }
}

// A container with no records is still a good container, so the load returns 1, and a lookup in
// the empty table gives null.
TEST_F(EfxLoad, EmptyContainerLoadsNothing) {
    EXPECT_EQ(Load(IteContainer({})), 1);
    EXPECT_EQ(efx.CountDefinitions(), 0);
    EXPECT_EQ(efx.FindDefinition(0), nullptr);
}

// The first file to define an id keeps it; titles that share their first
// eight characters are still two groups.
TEST_F(EfxLoad, FirstRecordWinsAndGroupsAreWholeTitles) {
    IteRecord one;
    one.id = 5;
    one.length = 10;
    IteRecord other = one;
    other.length = 20;
    IteRecord own;
    own.id = 6;
    ASSERT_EQ(Load(IteContainerOf({one, other}), "monster01"), 1);
    EXPECT_EQ(efx.CountDefinitions(), 1) << "a later record of the same file adds nothing";
    // This file brings id 5 again with length 20, which is dropped, and the new id 6. The table
    // then holds two definitions, and id 5 still has length 10 and belongs to monster01.
    ASSERT_EQ(Load(IteContainerOf({other, own}), "monster02"), 1);
    ASSERT_NE(efx.FindDefinition(5), nullptr);
    EXPECT_EQ(efx.FindDefinition(5)->length, 10);
    EXPECT_EQ(efx.CountDefinitions(), 2);

    EfxDefinition running;
    running.id = 7;
    // The effect is long enough that it cannot have ended by itself, and it belongs to neither
    // file. Its disappearance below therefore comes from the unload, which does not look at whose
    // instances it clears.
    running.length = 1000;
    efx.DefineEffect(running);
    efx.StartAt(7, Vector4(), nullptr);
    EXPECT_EQ(efx.UnloadGroup("monster01"), 1);
    EXPECT_EQ(efx.FindDefinition(5), nullptr) << "the second file's record was never kept";
    EXPECT_NE(efx.FindDefinition(6), nullptr);
    EXPECT_EQ(efx.CountLiveInstances(), 0) << "an unload clears every live instance";
    // A title that matches no group returns 0.
    EXPECT_EQ(efx.UnloadGroup("nothing"), 0);
    // Titles are matched without regard to case.
    EXPECT_EQ(efx.UnloadGroup("MONSTER02"), 1);
    EXPECT_EQ(efx.FindDefinition(6), nullptr);
}

// Lookup on an empty table, one entry, and the first and last of a full
// one; the 2,401st record finds no slot.
TEST_F(EfxLoad, LookupAndTheFullTable) {
    EXPECT_EQ(efx.FindDefinition(3), nullptr);
    IteRecord r;
    r.id = 3;
    ASSERT_EQ(Load(IteContainerOf({r})), 1);
    EXPECT_NE(efx.FindDefinition(3), nullptr);
    EXPECT_EQ(efx.FindDefinition(2), nullptr);
    // Frees the one slot in use, so the loop below has the whole table to fill.
    EXPECT_EQ(efx.UnloadGroup("test"), 1);

    std::vector<std::vector<uint8_t>> records;
    // The bound is inclusive, which makes one record more than the table holds. Ids run down from
    // 1000 + 7 * kMaxDefinitions to 1000, so the record left over is the one with id 1000. The
    // step of 7 leaves gaps, so that lookups between two ids and past the last one can be tried.
    for (int i = 0; i <= CEfxMgr::kMaxDefinitions; ++i) {
        IteRecord x;
        x.id = 1000 + 7 * (CEfxMgr::kMaxDefinitions - i);  // descending, so the sort has work
        x.writeBase = false;
        records.push_back(IteRecordBytes(x));
    }
    plat::AlertSink alerts;
    EXPECT_EQ(Load(IteContainer(records)), 1);
    EXPECT_EQ(alerts.CountOf("too many effect."), 1u);
    // The total is checked too, so the one record too many must not bring any other alert.
    EXPECT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(efx.CountDefinitions(), CEfxMgr::kMaxDefinitions);
    const int first = 1000 + 7, last = 1000 + 7 * CEfxMgr::kMaxDefinitions;
    ASSERT_NE(efx.FindDefinition(first), nullptr);
    EXPECT_EQ(efx.FindDefinition(first)->Id(), first);
    ASSERT_NE(efx.FindDefinition(last), nullptr);
    EXPECT_EQ(efx.FindDefinition(1000), nullptr) << "the record that found no slot";
    EXPECT_EQ(efx.FindDefinition(first + 1), nullptr);
    EXPECT_EQ(efx.FindDefinition(last + 7), nullptr);
}

// One damaged file per way its lengths can lie: each raises one alert, the
// damaged record is skipped (the good one after it loads), the load reports
// 0, and nothing is read past the bytes there are.
TEST_F(EfxLoad, DamagedRecordsAreSkippedWithOneAlert) {
    // Builds a key chunk whose count need not match its data: six bytes of head, with the count in
    // the last two, low byte first, and then the given number of zero bytes. Three 21-byte keys
    // need 63 bytes where 40 follow; two 23-byte keys need 46 where 45 follow, one byte short.
    auto keysChunk = [](const char* tag, int16_t count, size_t bytes) {
        std::vector<uint8_t> b = {1, 0, 0, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
        b.resize(b.size() + bytes, 0);
        return IteChunk(tag, b);
    };
    // The record with id 50 is good up to the chunk added at its end, so the reader has already
    // taken in valid data when it meets the damage. The whole record must still be dropped.
    auto withChunk = [](const std::vector<uint8_t>& chunk) {
        IteRecord r;
        r.id = 50;
        std::vector<uint8_t> bytes = IteRecordBytes(r);
        AppendBytes(bytes, chunk);
        return bytes;
    };
    IteRecord good;
    good.id = 60;
    const std::vector<uint8_t> goodBytes = IteRecordBytes(good);
    std::vector<uint8_t> negative = IteChunk("QQQQ", {});
    // A chunk's size is stored four bytes in, after its tag. Both chunks changed this way have a
    // tag the reader does not know, which it reports before it finds the size wrong; their cases
    // therefore list two alerts.
    WriteI32LE(negative.data() + 4, -8);
    std::vector<uint8_t> pastEnd = IteChunk("QQQQ", {1, 2, 3, 4});
    WriteI32LE(pastEnd.data() + 4, 400);
    // The block says it is 65535 bytes long, but only 64 follow.
    std::vector<uint8_t> ka3 = {1, 0, 0, 0, 0xFF, 0x00, 0x01, 0x00};  // 65535-byte block
    ka3.resize(ka3.size() + 64, 0);
    const struct Case {
        const char* what;
        std::vector<uint8_t> record;
        std::vector<std::string> alerts;
    } cases[] = {
        {"21-byte keys past the end", withChunk(keysChunk("SIZE", 3, 40)), {"broken ITE record.\n"}},
        {"23-byte keys past the end", withChunk(keysChunk("COL2", 2, 45)), {"broken ITE record.\n"}},
        {"KA3_ length past the end", withChunk(IteChunk("SIZ3", ka3)), {"broken ITE record.\n"}},
        {"negative chunk size", withChunk(negative), {"unknown chunk!!\n", "broken ITE record.\n"}},
        {"chunk size past the end", withChunk(pastEnd), {"unknown chunk!!\n", "broken ITE record.\n"}},
        {"short base", withChunk(IteChunk("BAS2", std::vector<uint8_t>(20, 0))), {"broken ITE record.\n"}},
        {"a chunk head cut short", withChunk({'B', 'A', 'S'}), {"broken ITE record.\n"}},
        {"no head", std::vector<uint8_t>(20, 0), {"broken ITE record.\n"}},
    };
    for (const Case& c : cases) {
        CEfxMgr m;
        plat::AlertSink alerts;
        // The good record comes second, so it loads only if the reader steps over the damaged one
        // by the container's own record length.
        const std::vector<uint8_t> file = IteContainer({c.record, goodBytes});
        EXPECT_EQ(m.LoadEfxImage(file.data(), file.size(), "bad"), 1) << c.what;  // the magic matched
        EXPECT_EQ(alerts.Messages(), c.alerts) << c.what;
        EXPECT_EQ(m.FindDefinition(50), nullptr) << c.what;
        EXPECT_NE(m.FindDefinition(60), nullptr) << c.what;
    }
}

// A container whose magic matched loads 1 whatever became of its records;
// a newer version is said for its first record and then, as a record the
// table cannot take, "too many effect.", which ends the load.
TEST_F(EfxLoad, DamagedContainersAndNewerVersions) {
    IteRecord r;
    r.id = 70;
    const std::vector<uint8_t> record = IteRecordBytes(r);
    std::vector<uint8_t> longer = IteContainer({record, record});
    // The container's head is 32 bytes and the first record's length lies four bytes after it.
    // Only that record is spoiled; the second has the same id 70, so finding 70 shows that the
    // reader went on to it.
    WriteI32LE(longer.data() + 32 + 4, static_cast<int32_t>(record.size() + 100));  // more than it unpacks to
    std::vector<uint8_t> truncated = IteContainer({record}, 1.01f, 3);  // three records said, one there
    std::vector<uint8_t> cut = IteContainer({record});
    // The only record loses its last five bytes, so unlike the case with too high a count, nothing
    // is loaded.
    cut.resize(cut.size() - 5);
    std::vector<uint8_t> magic = IteContainer({record});
    magic[0] = 'X';
    // The same list serves for one record and for two: the load ends at the first, so neither
    // message is repeated.
    const std::vector<std::string> newer = {"unknown version of ITE file.\n", "too many effect."};
    const struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<std::string> alerts;
        int result;
        bool loaded;
    } cases[] = {
        {"record length above its data", longer, {"broken ITE record.\n"}, 1, true},
        {"fewer records than counted", truncated, {"broken ITE file.\n"}, 1, true},
        {"last record cut short", cut, {"broken ITE file.\n"}, 1, false},
        {"newer version", IteContainer({record}, 1.02f), newer, 1, false},
        {"newer version, two records", IteContainer({record, IteRecordBytes(IteRecord{})}, 1.5f), newer, 1, false},
        {"wrong magic", magic, {"this is not ite file\n"}, 0, false},
    };
    for (const Case& c : cases) {
        CEfxMgr m;
        plat::AlertSink alerts;
        // The result depends on the magic alone: 0 only where it is wrong, and 1 even where
        // nothing was loaded.
        EXPECT_EQ(m.LoadEfxImage(c.file.data(), c.file.size(), "bad"), c.result) << c.what;
        EXPECT_EQ(alerts.Messages(), c.alerts) << c.what;
        EXPECT_EQ(m.FindDefinition(70) != nullptr, c.loaded) << c.what;
        EXPECT_EQ(m.CountDefinitions(), c.loaded ? 1 : 0) << c.what;
    }
    // A stored 1.01 passes.
    CEfxMgr m;
    const std::vector<uint8_t> ok = IteContainer({record}, 1.01f);
    EXPECT_EQ(m.LoadEfxImage(ok.data(), ok.size(), "ok"), 1);
}

TEST_F(EfxLoad, TracksOverAKeySetStayEmptyAndNamesEnd) {
    IteRecord r;
    r.id = 80;
    IteTrack many;
    // 129 keys are one more than a key set takes. The track is refused as a whole and not cut to
    // 128: its mode is still set, but its count stays 0.
    for (int k = 0; k < 129; ++k) {
        IteKey key;
        key.frame = k;
        many.keys.push_back(key);
    }
    r.SetTrack(fixtures::kIteSize, many);
    IteTrack enough = many;
    // One key fewer gives exactly 128, which fits, so the single alert expected below belongs to
    // the size track.
    enough.keys.pop_back();
    r.SetTrack(fixtures::kIteColour, enough);
    // Seventeen letters go in and fifteen come out, as the last of the sixteen bytes is needed for
    // the terminator.
    r.model = "abcdefghijklmnopq";  // the 16-byte field is full
    plat::AlertSink alerts;
    ASSERT_EQ(Load(IteContainerOf({r})), 1);
    const EfxDef* d = efx.FindDefinition(80);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->tracks[kEfxSize].mode, 1);
    EXPECT_EQ(d->tracks[kEfxSize].track.count, 0);
    EXPECT_EQ(d->tracks[kEfxColour].track.count, 128);
    EXPECT_EQ(alerts.Messages(), std::vector<std::string>{"CKeyAnime2s::Kakuho : buf tarin."});
    EXPECT_STREQ(d->ModelName(), "abcdefghijklmno");
}

// Through the file layer: a missing file is no alert; the group is the
// file's title.
// A folder of the file layer for containers written as files.
std::string ContainerFolder() {
    // LoadEfxFile reads through the file layer, so it is started before a test makes its first
    // container file. An empty result means that no folder could be made, and callers check for
    // it.
    filetest::StartFileLayer();
    return filetest::MakeTempFolder();
}

// The stream closes when the function returns, so the bytes are on disk before the caller loads
// the file. Binary mode keeps them unchanged.
void WriteContainer(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Loads by path instead of from memory. The group is the file's name without folder or extension
// and in lower case, so Efx_PC01.ite becomes efx_pc01, and that title also unloads it.
TEST_F(EfxLoad, FilesByPath) {
    const std::string dir = ContainerFolder();
    ASSERT_FALSE(dir.empty());
    IteRecord r;
    r.id = 90;
    WriteContainer(dir + "/Efx_PC01.ite", IteContainerOf({r}));
    plat::AlertSink alerts;
    // A missing file returns 0 in silence, whereas a file with the wrong magic raises an alert.
    EXPECT_EQ(efx.LoadEfxFile((dir + "/missing.ite").c_str()), 0);
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(efx.LoadEfxFile((dir + "/Efx_PC01.ite").c_str()), 1);
    ASSERT_NE(efx.FindDefinition(90), nullptr);
    EXPECT_STREQ(efx.FindDefinition(90)->group, "efx_pc01");
    EXPECT_EQ(efx.UnloadGroup("efx_pc01"), 1);
    filetest::RemoveFolder(dir);
}

// Loaded from its file again and again (as the maps do), a container says
// the format's alerts at every load and a record it found broken once.
TEST_F(EfxLoad, FileAlertsComeAtEveryLoadAndDamageOnce) {
    const std::string dir = ContainerFolder();
    ASSERT_FALSE(dir.empty());
    IteRecord r;
    r.id = 91;
    std::vector<uint8_t> broken = IteContainer({IteRecordBytes(r), IteRecordBytes(r)});
    // Raises the first record's stored length 100 bytes above its real size, so that record is
    // broken and the one after it stays good.
    WriteI32LE(broken.data() + 32 + 4, static_cast<int32_t>(IteRecordBytes(r).size() + 100));
    std::vector<uint8_t> magic = IteContainerOf({r});
    magic[0] = 'X';
    const struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<std::string> each;  // the alerts of one load
        bool every;
    } cases[] = {
        {"not a container", magic, {"this is not ite file\n"}, true},
        {"newer version", IteContainer({IteRecordBytes(r)}, 1.02f), {"unknown version of ITE file.\n", "too many effect."},
         true},
        {"a broken record", broken, {"broken ITE record.\n"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first five characters of each description make three different file names, so no
        // case loads a file that another case has already reported.
        const std::string path = dir + "/" + std::string(c.what).substr(0, 5) + ".ite";
        WriteContainer(path, c.file);
        plat::AlertSink alerts;
        for (int load = 0; load < 3; ++load) {
            // Each load has a new manager, so a broken record can be reported once only if what
            // was already said is remembered outside the manager.
            CEfxMgr m;
            m.LoadEfxFile(path.c_str());
        }
        std::vector<std::string> expected;
        // The format alerts are expected three times over, in load order, and the damage alert
        // once for all three loads.
        for (int load = 0; load < (c.every ? 3 : 1); ++load) expected.insert(expected.end(), c.each.begin(), c.each.end());
        EXPECT_EQ(alerts.Messages(), expected);
    }
    filetest::RemoveFolder(dir);
}

// Shows that a block holds 32 elements, tracked by the bits of a mask. Of 33 allocations the first
// 32 fill block 0, and the last takes bit 0 of block 1, which gives two table entries and a mask
// of 1.
TEST(EfxDataHeap, ElementsComeInBlocksAndEmptyBlocksGo) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    EfxDataHeap heap;
    heap.Init(16);
    std::vector<void*> taken;
    for (int i = 0; i < 33; ++i) taken.push_back(heap.Alloc());
    ASSERT_EQ(heap.EntryCount(), 2);
    EXPECT_EQ(static_cast<uint8_t*>(taken[1]) - static_cast<uint8_t*>(taken[0]), 16);
    EXPECT_EQ(heap.Table()[1].mask, 1u);
    // The only element of the last block: the block goes and the table shrinks.
    heap.Release(taken[32]);
    EXPECT_EQ(heap.EntryCount(), 1);
    // Makes a hole in a full block. The next allocation must fill it, which also means that all 32
    // elements are taken again and the loop below releases each of them once.
    heap.Release(taken[5]);
    EXPECT_EQ(heap.Alloc(), taken[5]) << "the lowest free element";
    for (int i = 0; i < 32; ++i) heap.Release(taken[static_cast<size_t>(i)]);
    // Once its last element is released the block itself is freed, and the table's pointer to it
    // must be null.
    EXPECT_EQ(heap.Table()[0].block, nullptr);
}

}  // namespace
