// Compiled script files, the registry, stepping, control flow and threads.
#include "core/bytes.h"
#include "scr/scrcmd.h"
#include "scr_support.h"

namespace scrtest {
namespace {

using fixtures::ScpCode;
using fixtures::ScpFunction;
using fixtures::WriteScp;

// Feeds the script engine hand-assembled bytecode, assembled source and text-dialect source, and
// checks the positions, states and events that come back. A function is stepped through a context
// and a ScrCmdState, which carries the current opcode and its frame count from one call to the
// next. Started threads live in the shared table and advance when RunScriptThreads is called, so
// tests alternate it with steps of main to imitate frames. Scripts are reference counted, and
// running threads hold references too, so the count checks depend on loads, threads and releases
// balancing.
std::vector<uint8_t> EndOnly() { return ScpCode().Op(0x8000).bytes; }

TEST_F(ScrTest, LoadVersionsShareAndRelease) {
    for (uint32_t version : {0x00000000u, 0x01000000u, 0x02000000u, 0x05123456u}) {
        auto file = WriteScp({{"first", EndOnly()}, {"Second", ScpCode().Op(0x8008).Int(1).Op(0x8000).bytes}}, version);
        int32_t id = LoadScriptFromMemory("s", file.data(), file.size());
        ASSERT_GT(id, 0) << version;
        EXPECT_EQ(FindScriptFunction(id, "Second"), 1);
        EXPECT_EQ(FindScriptFunction(id, "second"), -1);  // names compare exactly
        // The file has functions 0 and 1, so index 2 is the first one out of range and gives null
        // instead of a context.
        EXPECT_EQ(GetScriptFunc(id, 2), nullptr);
        ScrFuncContext* f = GetScriptFunc(id, 1);
        ASSERT_NE(f, nullptr);
        // Function 1 must start at its own Wait opcode, which shows that its offset was applied
        // for this header version.
        EXPECT_EQ(ReadU16LE(f->code), 0x8008);
        ScrMemFree(f);
        // Shared by name: two references, two releases.
        EXPECT_EQ(LoadScriptFromMemory("s", file.data(), file.size()), id);
        EXPECT_EQ(ScriptReferences(id), 2);
        // ReleaseScript returns 1 while references remain, 2 when the last one goes and 0 for an
        // id that is no longer loaded.
        EXPECT_EQ(ReleaseScript(id), 1);
        EXPECT_EQ(ReleaseScript(id), 2);
        EXPECT_EQ(ReleaseScript(id), 0);
        int32_t again = LoadScriptFromMemory("s", file.data(), file.size());
        EXPECT_GT(again, id);  // ids are never reused
        EXPECT_EQ(ReleaseScript(again), 2);
    }
    EXPECT_EQ(LoadedScriptCount(), 0);
}

TEST_F(ScrTest, FunctionZeroStartsAtTheBlob) {
    auto file = WriteScp({{"main", ScpCode().Op(0x8054).Text("A").Op(0x8000).bytes}});
    // The function table starts at byte 16 and an entry keeps its offset 36 bytes in, so this
    // overwrites byte 52. If the loader used the 9999, the function would lie outside the file and
    // the cue would not be queued.
    WriteU32LE(file.data() + 16 + 36, 9999);  // function 0's offset is not consulted
    int32_t id = LoadScriptFromMemory("z", file.data(), file.size());
    ASSERT_GT(id, 0);
    RunToEnd(id, "main");
    EXPECT_EQ(game.events, (std::vector<std::string>{"A"}));
}

TEST_F(ScrTest, DamagedFilesAreRefused) {
    auto good = WriteScp({{"a", EndOnly()}, {"b", EndOnly()}});
    auto v2 = WriteScp({{"a", EndOnly()}}, 0x02000000);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // Twelve bytes end just before the function count, which is stored at byte 12.
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 12)});
    {
        auto b = good;
        b[7] = 'X';
        cases.push_back({"magic", b});
    }
    {
        auto b = good;
        WriteU32LE(b.data() + 12, 0);
        cases.push_back({"no functions", b});
    }
    {
        auto b = good;
        // Entries take 40 bytes, so this count asks for 0x280000000 bytes of table. That does not
        // fit in 32 bits, so the size check has to hold for products that large.
        WriteU32LE(b.data() + 12, 0x10000000);
        cases.push_back({"table past the end", b});
    }
    {
        auto b = good;
        // Function 1's entry follows function 0's, so its offset field is at 16 + 40 + 36 = 92.
        // Function 1 is used because function 0's offset is not consulted.
        WriteU32LE(b.data() + 16 + 40 + 36, static_cast<uint32_t>(b.size() + 10));
        cases.push_back({"offset past the end", b});
    }
    {
        auto b = good;
        // Offset 4 lies inside the file, so a check against the file size alone would accept it.
        WriteU32LE(b.data() + 16 + 40 + 36, 4);
        cases.push_back({"offset inside the header", b});
    }
    // Twenty-two bytes cover the 16-byte basic header but stop inside the longer one that version
    // 0x02000000 uses.
    cases.push_back({"extended header cut", std::vector<uint8_t>(v2.begin(), v2.begin() + 22)});
    for (const auto& c : cases)
        EXPECT_EQ(LoadScriptFromMemory("bad", c.bytes.data(), c.bytes.size()), -1) << c.what;
    // A refused file must not leave a registry entry behind.
    EXPECT_EQ(LoadedScriptCount(), 0);
    // A function name without its terminator is cut at 31 characters.
    auto b = good;
    // The name field is 32 bytes long. Filling all of it removes the terminating zero, so the
    // loader has to supply one in the last byte.
    std::memset(b.data() + 16, 'n', 32);
    int32_t id = LoadScriptFromMemory("names", b.data(), b.size());
    ASSERT_GT(id, 0);
    EXPECT_EQ(FindScriptFunction(id, std::string(31, 'n').c_str()), 0);
}

TEST_F(ScrTest, RegistryFullAlerts) {
    auto file = WriteScp({{"a", EndOnly()}});
    // Each load needs its own name, because a repeated name would share an entry and the registry
    // would not fill up.
    for (int k = 0; k < kScrRegistryCapacity; ++k)
        ASSERT_GT(LoadScriptFromMemory(("s" + std::to_string(k)).c_str(), file.data(), file.size()), 0);
    EXPECT_EQ(LoadScriptFromMemory("one_more", file.data(), file.size()), -1);
    EXPECT_EQ(alerts.CountOf("yabeeeeeeeeee\n"), 1u);
    // Sharing a loaded one still works.
    EXPECT_GT(LoadScriptFromMemory("s3", file.data(), file.size()), 0);
}

// Steps a hand-built function once per call.
struct Stepper {
    // The context points into the object's own vector, so a Stepper has to stay where it was
    // built: a copy's f.code would still refer to the first object's buffer.
    explicit Stepper(const std::vector<uint8_t>& code) : bytes(code) {
        f.code = bytes.data();
        f.codeEnd = bytes.data() + bytes.size();
        pos = f.code;
    }
    // Stores the returned position so that the next call resumes there. An unchanged position
    // means the command is still waiting, and null means the function has ended, after which Step
    // must not be called again.
    const uint8_t* Step(int restricted = 0) { return pos = StepBinScript(pos, &f, &s, nullptr, restricted); }
    std::vector<uint8_t> bytes;
    ScrFuncContext f;
    ScrCmdState s;
    const uint8_t* pos;
};

TEST_F(ScrTest, WaitCountsFramesAndRestrictedSteps) {
    // A Wait takes 8 bytes here: a 2-byte opcode, a 2-byte tag and a 4-byte value. The second Wait
    // is therefore at start + 8 and the End at start + 16.
    Stepper st(ScpCode().Op(0x8008).Int(30).Op(0x8008).Int(2).Op(0x8000).bytes);
    const uint8_t* start = st.pos;
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(st.Step(k % 2), start) << k;  // Wait runs on restricted steps too
        EXPECT_EQ(st.s.frames, k + 1);
    }
    // Wait 30 holds its position for 30 steps and moves on at the 31st. Setting the opcode to -1
    // makes the next command count as new even if it is another Wait, and goOn 1 lets the caller
    // run that command in the same frame.
    EXPECT_EQ(st.Step(), start + 8);
    EXPECT_EQ(st.s.opcode, -1);
    EXPECT_EQ(st.s.goOn, 1);
    // The same opcode again starts from frame 0.
    EXPECT_EQ(st.Step(), start + 8);
    EXPECT_EQ(st.s.frames, 1);
    st.Step();
    EXPECT_EQ(st.Step(), start + 16);
    EXPECT_EQ(st.Step(), nullptr);
    // Restricted: a message is neither run nor advanced; later it starts fresh.
    Stepper msg(ScpCode().Op(0x8007).Text("hello").Op(0x8000).bytes);
    // The refused message still records its opcode but counts no frame, and goOn 0 stops a
    // caller's loop from retrying it within the frame.
    EXPECT_EQ(msg.Step(1), msg.f.code);
    EXPECT_EQ(msg.s.goOn, 0);
    EXPECT_EQ(msg.s.opcode, 0x8007);
    EXPECT_EQ(msg.s.frames, 0);
    EXPECT_NE(msg.Step(0), msg.f.code);
}

TEST_F(ScrTest, DecodeArgumentsAndDamagedInstructions) {
    ScrFuncContext f;
    ScrCmdState s;
    ScrArgSlot slots[kScrArgCount];
    const uint8_t* next = nullptr;
    GameFlagWrite(2, 5);
    // One instruction carries each kind of argument: integer, float, text and compiled expression.
    // The decoder must stop at the first word that is not an argument tag.
    auto code = ScpCode()
                    .Op(0x8040)
                    .Int(-7)
                    .Float(1.5f)
                    .Text(std::string(100, 'x'))
                    .Expr(fixtures::CompileExpr("FLAG[2] * 2"))
                    .Raw16(0x82DC)
                    .bytes;
    f.code = code.data();
    f.codeEnd = code.data() + code.size();
    ASSERT_EQ(DecodeBinInstruction(code.data(), &f, &next, slots, &s, nullptr), 0x8040);
    EXPECT_EQ(slots[0].value.i, -7);
    EXPECT_FLOAT_EQ(slots[1].value.f, 1.5f);
    // The slot text holds 64 bytes with its terminator. The cut affects the copy alone: decoding
    // still skips all 100 characters, or the expression after it would be misread.
    EXPECT_EQ(std::string(slots[2].text), std::string(63, 'x'));  // cut at 63
    EXPECT_EQ(slots[2].value.isFloat, 0);
    EXPECT_EQ(slots[2].value.i, 0);
    // The expression is evaluated while decoding: FLAG[2] is 5, so the slot receives 5 * 2 = 10.
    EXPECT_EQ(slots[3].value.i, 10);
    EXPECT_EQ(next, f.codeEnd - 2);  // 0x82DC is the next opcode, not an argument
    EXPECT_EQ(s.opcode, 0x8040);
    // Payloads that run past the code end the function.
    std::vector<std::vector<uint8_t>> damaged = {
        ScpCode().Op(0x8040).Raw16(kScrTagText).Raw32(500).Raw16(0x41).bytes,
        ScpCode().Op(0x8040).Raw16(kScrTagExpr).Raw32(0x7FFFFFFF).bytes,
        ScpCode().Op(0x8040).Raw16(kScrTagInt).Raw16(1).bytes,
        ScpCode().Op(0x9000).bytes,
        ScpCode().Raw16(0x80).bytes.size() ? std::vector<uint8_t>{0x08} : std::vector<uint8_t>{},
        ScpCode().Op(0x8085).Int(-100).bytes,  // jump before the function
        ScpCode().Op(0x8085).Int(1000).bytes,  // jump past its end
        ScpCode().Op(0x804E).Int(0).Int(400).Op(0x8000).bytes,  // inline code longer than the function
    };
    // The cases cover a text length of 500 with two bytes present, an expression length near the
    // 32-bit limit, half an integer, an unknown opcode, a single byte where an opcode needs two,
    // two jumps out of range and an oversized inline block.
    for (size_t k = 0; k < damaged.size(); ++k) {
        Stepper st(damaged[k]);
        EXPECT_EQ(st.Step(), nullptr) << k;
    }
    // The two alerts belong to the jumps by -100 and 1000; the inline length of 400 has an alert
    // of its own.
    EXPECT_EQ(alerts.CountOf("StepBinScript jump out of function\n"), 2u);
    EXPECT_EQ(alerts.CountOf("ExecuteCmd length over\n"), 1u);
    // The oversized ExecuteCmd must be refused before it starts a thread, because that thread
    // would run past the end of the code.
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 0);
}

TEST_F(ScrTest, BranchFlagAgingAndBlockStack) {
    // if 0 with distance 0 falls through but leaves the flag for the else.
    Stepper st(ScpCode().Op(0x8080).Int(0).Int(0).Op(0x8082).Int(0).Op(0x8000).bytes);
    st.Step();
    // With distance 0, the failed if and a taken one both continue at the next instruction, so the
    // flag is what tells the else which happened.
    EXPECT_EQ(st.f.branchFlag, 2);
    st.Step();
    EXPECT_EQ(st.f.branchFlag, 0);
    // An end inside a block resumes from the block stack.
    Stepper end(ScpCode().Op(0x8000).bytes);
    // Depth 2 makes resume[1] the top entry. End takes its position from there and lowers the
    // depth to 1, where at depth 0 it would end the function.
    end.f.blockDepth = 2;
    end.f.resume[1] = end.f.code;
    EXPECT_EQ(end.Step(), end.f.code);
    EXPECT_EQ(end.f.blockDepth, 1);
}

TEST_F(ScrTest, CompiledControlFlow) {
    // Each case: the script, then the events it must queue in order.
    struct Case {
        const char* what;
        const char* source;
        std::vector<std::string> events;
    };
    // A label after if, ElseIf or case is where control goes when the test fails; after else and
    // default it is where control goes when an earlier branch was taken. For switch 2, case 1
    // jumps to @c2, case 2 matches and cues "two", case 3 then runs without a match of its own,
    // and default jumps to @end.
    const Case cases[] = {
        {"if taken skips else-if and else",
         "function main\n if 1, @e1\n EventCue \"if\"\n@e1:\n ElseIf 1, @e2\n EventCue \"elseif\"\n@e2:\n else @end\n"
         " EventCue \"else\"\n@end:\n EventCue \"after\"\n End\n",
         {"if", "after"}},
        {"if false, else-if true",
         "function main\n if 0, @e1\n EventCue \"if\"\n@e1:\n ElseIf {1 == 1}, @e2\n EventCue \"elseif\"\n@e2:\n"
         " else @end\n EventCue \"else\"\n@end:\n End\n",
         {"elseif"}},
        {"all false: else",
         "function main\n if 0, @e1\n EventCue \"if\"\n@e1:\n ElseIf 0, @e2\n EventCue \"elseif\"\n@e2:\n"
         " else @end\n EventCue \"else\"\n@end:\n End\n",
         {"else"}},
        {"switch falls through cases and skips default",
         "function main\n switch 2\n case 1, @c2\n EventCue \"one\"\n@c2:\n case 2, @c3\n EventCue \"two\"\n@c3:\n"
         " case 3, @d\n EventCue \"three\"\n@d:\n default @end\n EventCue \"default\"\n@end:\n End\n",
         {"two", "three"}},
        {"switch to default",
         "function main\n switch 9\n case 1, @d\n EventCue \"one\"\n break @end\n@d:\n default @end\n"
         " EventCue \"default\"\n@end:\n End\n",
         {"default"}},
        {"no match, no default",
         "function main\n switch 9\n case 1, @c2\n EventCue \"one\"\n@c2:\n case 2, @end\n EventCue \"two\"\n"
         "@end:\n EventCue \"out\"\n End\n",
         {"out"}},
        {"break leaves the switch",
         "function main\n switch 1\n case 1, @c2\n EventCue \"one\"\n break @end\n@c2:\n case 2, @end\n"
         " EventCue \"two\"\n@end:\n End\n",
         {"one"}},
    };
    for (const auto& c : cases) {
        game.events.clear();
        int32_t id = Load("cf", c.source);
        ASSERT_GT(id, 0) << c.what;
        RunToEnd(id, "main");
        EXPECT_EQ(game.events, c.events) << c.what;
        // The cases all use the name "cf" and loads share by name, so the script has to be gone
        // before the next source is loaded.
        ReleaseScript(id);
    }
}

TEST_F(ScrTest, LoopsWaitsAndFrames) {
    // A counted loop over a flag: Goto back while FLAG[1] < 3.
    int32_t id = Load("loop",
                      "function main\n@top:\n if {FLAG[1] < 3}, @out\n EventCue \"x\"\n 0x802C 1, 1\n"
                      " Wait 1\n Goto @top\n@out:\n End\n");
    game.events.clear();
    // The loop's SetFlag writes 1 each time round; after each frame the test
    // sets the flag to the number of cues, so the loop ends after three.
    int frames = 0;
    int fi = FindScriptFunction(id, "main");
    ScrFuncContext* f = GetScriptFunc(id, fi);
    ScrCmdState s;
    const uint8_t* pos = f->code;
    // The limit of 20 frames turns a loop that does not end into a failed count instead of a hang.
    while (pos && frames < 20) {
        // Runs commands until one clears goOn to give the frame back, or until the function ends.
        // This inner loop is one frame of the script.
        do pos = StepScript(pos, f, &s, nullptr, 0);
        while (pos && s.goOn);
        GameFlagWrite(1, static_cast<int32_t>(game.events.size()));
        ++frames;
    }
    ScrMemFree(f);
    EXPECT_EQ(game.events.size(), 3u);
    // Frames 1 to 3 each queue one cue, after which the flag is set to 1, 2 and 3. In frame 4 the
    // test 3 < 3 fails, so the script jumps to @out and ends.
    EXPECT_EQ(frames, 4);
    // Wait 0 and Wait -5 finish at once; WaitFade waits for the fade.
    int32_t w = Load("waits", "function main\n Wait 0\n Wait -5\n WaitFade\n EventCue \"done\"\n End\n");
    game.fade = 1;
    game.events.clear();
    fi = FindScriptFunction(w, "main");
    f = GetScriptFunc(w, fi);
    ScrCmdState s2;
    pos = f->code;
    // Neither Wait may use up a frame, and WaitFade must then hold for all three while the fade is
    // still on.
    for (int k = 0; k < 3; ++k) {
        do pos = StepScript(pos, f, &s2, nullptr, 0);
        while (pos && s2.goOn);
    }
    EXPECT_TRUE(game.events.empty());
    game.fade = 0;
    do pos = StepScript(pos, f, &s2, nullptr, 0);
    while (pos && s2.goOn);
    EXPECT_EQ(game.events, (std::vector<std::string>{"done"}));
    ScrMemFree(f);
    // WaitMenu holds bit 0x2000 while it waits and clears it on finishing.
    game.selectMenu = 1;
    int32_t m = Load("menu", "function main\n WaitMenu 2\n End\n");
    fi = FindScriptFunction(m, "main");
    f = GetScriptFunc(m, fi);
    ScrCmdState s3;
    pos = StepScript(f->code, f, &s3, nullptr, 0);
    EXPECT_EQ(pos, f->code);
    EXPECT_TRUE(GameFieldFlags().load() & 0x2000u);
    // Steps one and two count the two frames; the step after them finds the limit reached and
    // moves on, although the menu is still open.
    StepScript(pos, f, &s3, nullptr, 0);
    pos = StepScript(pos, f, &s3, nullptr, 0);  // time-out after 2 frames
    EXPECT_NE(pos, f->code);
    EXPECT_FALSE(GameFieldFlags().load() & 0x2000u);
    ScrMemFree(f);
}

TEST_F(ScrTest, ThreadsStartWaitAndStop) {
    int32_t id = Load("th",
                      "function main\n ExecuteFunc 5, \"th:worker\"\n ExecuteFunc 5, \"th:worker\"\n"
                      " ExecuteFunc 0, \"th:quick\"\n ExecuteFunc 0, \"th:nothere\"\n ExecuteFunc 0, \"nope:x\"\n"
                      " Wait 2\n StopThread 5\n WaitThread 5\n EventCue \"stopped\"\n End\n"
                      "function worker\n@top:\n Wait 1\n Goto @top\n"
                      "function quick\n EventCue \"q1\"\n EventCue \"q2\"\n End\n");
    ASSERT_GT(id, 0);
    ScrFuncContext* f = nullptr;
    ScrCmdState s;
    const uint8_t* pos = StartMain(id, &f, &s);
    // Both ExecuteFunc 5 calls start a thread, since an id may be shared, and quick makes three.
    // The unknown function and the unknown script start nothing and do not stop main.
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 3);
    char name[64];
    int32_t tid = 0, age = 0, kind = 0;
    ThreadSnapshot(ScrThreads(), 0, name, &tid, &age, &kind);
    EXPECT_STREQ(name, "th:worker");
    EXPECT_EQ(tid, 5);
    ThreadSnapshot(ScrThreads(), 2, name, &tid, &age, &kind);
    // Id 0 in ExecuteFunc asks for an automatic id, and the first one handed out is
    // kScrThreadIdFirst.
    EXPECT_EQ(tid, kScrThreadIdFirst);
    EXPECT_EQ(ScriptReferences(id), 4);  // the caller and three threads
    RunScriptThreads(ScrThreads(), 0);
    // The quick thread ran to its end in its first frame and is gone.
    EXPECT_EQ(game.events, (std::vector<std::string>{"q1", "q2"}));
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 2);
    EXPECT_EQ(FindThreadByName(ScrThreads(), "th:worker"), 1);
    // Names must match in full; the prefix "th:work" does not find "th:worker".
    EXPECT_EQ(FindThreadByName(ScrThreads(), "th:work"), 0);
    // Each pass is one frame, main first and then the threads. Once Wait 2 is over, StopThread 5
    // ends both workers and WaitThread 5 lets main go on.
    for (int k = 0; k < 4 && pos; ++k) {
        do pos = StepScript(pos, f, &s, nullptr, 0);
        while (pos && s.goOn);
        RunScriptThreads(ScrThreads(), 0);
    }
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(game.events.back(), "stopped");
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 0);
    // Threads give their references back when they end, whether stopped or finished, which leaves
    // the one from the load.
    EXPECT_EQ(ScriptReferences(id), 1);
    ScrMemFree(f);
}

// The loop has no Wait, so RunScriptThreads itself must limit what one thread runs in a frame.
// Without that limit this test would hang instead of failing.
TEST_F(ScrTest, AThreadThatNeverWaitsGivesTheFrameBack) {
    int32_t id = Load("spin",
                      "function main\n ExecuteFunc 9, \"spin:loop\"\n End\n"
                      "function loop\n@t:\n Goto @t\n");
    ASSERT_GT(id, 0);
    ScrFuncContext* f = nullptr;
    ScrCmdState s;
    // The thread keeps running after main has ended; it does not depend on the function that
    // started it.
    EXPECT_EQ(StartMain(id, &f, &s), nullptr);  // main ends at once
    // Each run returns, the thread still there; a stop ends it.
    for (int frame = 0; frame < 3; ++frame) RunScriptThreads(ScrThreads(), 0);
    EXPECT_EQ(FindThreadByName(ScrThreads(), "spin:loop"), 1);
    StopScriptThreadsById(ScrThreads(), 9);
    RunScriptThreads(ScrThreads(), 0);
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 0);
    ScrMemFree(f);
}

TEST_F(ScrTest, WaitAndStopByName) {
    int32_t id = Load("n",
                      "function main\n ExecuteFunc 0, \"n:loop\"\n BlockEnd\n ExecuteFunc 0, \"n:stopper\"\n"
                      " WaitThread2 \"n:loop\"\n EventCue \"after\"\n End\n"
                      "function loop\n@t:\n Wait 1\n Goto @t\n"
                      "function stopper\n Wait 2\n StopThread2 \"n:loo\"\n StopThread2 \"n:loop\"\n"
                      " EventCue \"stopped\"\n End\n");
    // The stopper waits through frames 1 and 2 and stops the loop in frame 3, so main gets past
    // WaitThread2 in frame 4. The earlier StopThread2 "n:loo" must have no effect, since a partial
    // name is no match.
    EXPECT_EQ(RunToEnd(id, "main", 20), 4);
    EXPECT_EQ(game.events, (std::vector<std::string>{"stopped", "after"}));
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 0);
}

TEST_F(ScrTest, ThreadThatStopsItselfAndInlineCode) {
    // ExecuteCmd gives the commands up to @after to an inline thread, and main itself continues at
    // @after. That is why main queues "main" before either thread has run.
    int32_t id = Load("self",
                      "function main\n ExecuteFunc 7, \"self:me\"\n ExecuteCmd 0, @after\n EventCue \"i1\"\n"
                      " EventCue \"i2\"\n End\n@after:\n EventCue \"main\"\n End\n"
                      "function me\n EventCue \"before\"\n StopThread 7\n EventCue \"never\"\n End\n");
    ASSERT_GT(id, 0);
    ScrFuncContext* f = nullptr;
    ScrCmdState s;
    const uint8_t* pos = StartMain(id, &f, &s);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(game.events, (std::vector<std::string>{"main"}));
    // Frame 1: the named thread stops itself mid-step; the inline thread runs one command.
    RunScriptThreads(ScrThreads(), 0);
    EXPECT_EQ(game.events, (std::vector<std::string>{"main", "before", "i1"}));
    RunScriptThreads(ScrThreads(), 0);
    RunScriptThreads(ScrThreads(), 0);
    // "never" is still missing after two more runs, so the stopped thread did not resume behind
    // its StopThread.
    EXPECT_EQ(game.events, (std::vector<std::string>{"main", "before", "i1", "i2"}));
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 0);
    EXPECT_EQ(ScriptReferences(id), 1);
    ScrMemFree(f);
}

TEST_F(ScrTest, FullThreadTableAlertsAndIdsWrap) {
    int32_t id = Load("full", "function w\n@t:\n Wait 1\n Goto @t\n");
    // An id of -1 asks for an automatic one, so the same function can fill the whole table.
    for (int k = 0; k < kScrThreadCount; ++k)
        EXPECT_EQ(StartScriptThread(ScrThreads(), "full:w", -1, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(StartScriptThread(ScrThreads(), "full:w", -1, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(alerts.CountOf("StartScriptThread thread table full\n"), 1u);
    // The refused start must take no reference, so the count is the load plus one for each thread
    // in the table.
    EXPECT_EQ(ScriptReferences(id), 1 + kScrThreadCount);
    StopAllScriptThreads(ScrThreads());
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 0);
    EXPECT_EQ(ScriptReferences(id), 1);
    // Automatic ids wrap from 0x7FFFFFFE back to 0x10000000.
    SetThreadIdCounter(ScrThreads(), 0x7FFFFFFE);
    StartScriptThread(ScrThreads(), "full:w", -1, 0, nullptr, 0, nullptr);
    StartScriptThread(ScrThreads(), "full:w", -1, 0, nullptr, 0, nullptr);
    EXPECT_EQ(ThreadRecord(ScrThreads(), 0)->id, 0x7FFFFFFE);
    EXPECT_EQ(ThreadRecord(ScrThreads(), 1)->id, kScrThreadIdFirst);
    StopAllScriptThreads(ScrThreads());
    // A label that is too long or has no colon starts nothing.
    EXPECT_EQ(StartScriptThread(ScrThreads(), "nocolon", -1, 0, nullptr, 0, nullptr), 0);
    // The label comes to 40 + 1 + 30 = 71 characters. It has a colon, so the length alone is what
    // rules it out.
    EXPECT_EQ(StartScriptThread(ScrThreads(), (std::string(40, 'a') + ":" + std::string(30, 'b')).c_str(), -1, 0,
                                nullptr, 0, nullptr),
              0);
}

TEST_F(ScrTest, StoppingAMoveRestoresTheMoveSpeed) {
    Load("mv", "function w\n@t:\n Wait 1\n Goto @t\n");
    struct Case {
        int opcode;
        bool repaired;
    };
    // Stopping a thread puts the character's speed back to baseSpeed when its current command is
    // one of the marked moves. For the other opcodes the speed stays at 0.9 even though a
    // character is recorded.
    const Case cases[] = {{0x800C, true}, {0x8012, true}, {0x801C, true}, {0x808A, true}, {0x80EF, true},
                          {0x8008, false}, {0x8013, false}};
    for (const auto& c : cases) {
        game.hero.moveSpeed = 0.9f;
        ASSERT_EQ(StartScriptThread(ScrThreads(), "mv:w", 4, 0, nullptr, 0, nullptr), 1);
        ScrThread* th = ThreadRecord(ScrThreads(), 0);
        // The script itself just waits, so the state is edited to look like a thread caught in the
        // middle of a move. The opcode has to be set first, because ScrSetMovedChr uses it to
        // choose the word that holds the character.
        th->state.opcode = c.opcode;
        ScrSetMovedChr(th->state, game.Chr(game.hero));
        StopScriptThreadsById(ScrThreads(), 4);
        EXPECT_FLOAT_EQ(game.hero.moveSpeed, c.repaired ? game.hero.baseSpeed : 0.9f) << std::hex << c.opcode;
    }
    // MoveRotate keeps the character in word 11, the others in word 8.
    ScrCmdState s;
    s.opcode = 0x801C;
    ScrSetMovedChr(s, game.Chr(game.hero));
    s.opcode = 0x800C;
    // Changing the opcode moves the lookup from word 11 to word 8, which was not written, so the
    // result is null.
    EXPECT_EQ(ScrGetMovedChr(s), nullptr);
}

TEST_F(ScrTest, KeywordTableRoundTrip) {
    int withText = 0;
    for (int i = 0; i < kScrOpcodeCount; ++i) {
        const ScrKeyword& k = kScrKeywords[i];
        // Opcodes run without gaps from 0x8000, so an entry can be found by index: opcode 0x8008
        // is entry 8.
        EXPECT_EQ(k.opcode, 0x8000 + i);
        EXPECT_EQ(k.handler == nullptr, k.opcode == 0x8084) << std::hex << k.opcode;
        if (!k.keyword) {
            EXPECT_TRUE(k.opcode == 0x8000 || k.opcode == 0x8085 || k.opcode == 0x8087) << std::hex << k.opcode;
            continue;
        }
        ++withText;
        // Looking the keyword up must lead back to the same entry, which also fails if two entries
        // share a keyword and the first one hides the second.
        EXPECT_EQ(ScrFindKeyword(k.keyword), k.opcode) << k.keyword;
        // Commands without fields have nothing to check here, and 0x8088 and 0x8089 are skipped
        // because they are not written as a call with parentheses.
        if (k.fields < 1 || k.opcode == 0x8088 || k.opcode == 0x8089) continue;
        // A statement with one more argument than the command reads: every
        // expected field is filled and the surplus is ignored.
        std::string stmt = std::string(k.keyword) + "(";
        // The loop includes k.fields, which adds the surplus argument: a command with 2 fields
        // gets (v0,v1,v2).
        for (int a = 0; a <= k.fields; ++a) stmt += (a ? "," : "") + std::string("v") + std::to_string(a);
        stmt += ")";
        ScrFuncContext f;
        f.code = reinterpret_cast<const uint8_t*>(stmt.c_str());
        f.length = static_cast<int32_t>(stmt.size());
        f.codeEnd = f.code + stmt.size();
        char fields[kScrArgCount][128] = {};
        ScrCmdState s;
        const char* next = nullptr;
        EXPECT_EQ(DecodeTextStatement(ScrSet(), stmt.c_str(), &f, &next, fields[0], 128, &s), k.opcode) << stmt;
        // The surplus argument is dropped but still skipped, so decoding resumes after the closing
        // parenthesis and not inside the list.
        EXPECT_EQ(next, stmt.c_str() + stmt.size());
        if (k.fields == kScrFieldsMessage) continue;
        // For 2 fields the last expected one is fields[1] and must hold "v1".
        EXPECT_EQ(std::string(fields[k.fields - 1]), "v" + std::to_string(k.fields - 1)) << stmt;
    }
    EXPECT_EQ(withText, kScrOpcodeCount - 3);
}

TEST_F(ScrTest, TextStatementDecoding) {
    struct Case {
        const char* text;
        int opcode;
        std::vector<std::string> fields;
        int nextOffset;  // -1: null
    };
    // nextOffset is where decoding resumes: 8 for "Wait(30)", just behind the parenthesis, and 11
    // for the if, which leaves the block to the interpreter. An unknown name decodes as 0x8000 but
    // is skipped in full, while a bare "Wait" gives null. In the Message case the quoted comma
    // does not split the field, and the backslash and n stay two characters.
    const Case cases[] = {
        {"Wait(30) Move(x)", 0x8008, {"30"}, 8},
        {"Move(Hero, 1, 2)", 0x800C, {"Hero", "1", "2", ""}, 16},
        {"if (a == 1) { b }", 0x8080, {"a == 1"}, 11},
        {"else { b }", 0x8082, {}, 0},
        {"case 3: Wait(1)", 0x8088, {"3"}, 6},
        {"cases 3 x", 0x8088, {"3"}, 7},
        {"break x y", 0x8086, {}, 5},
        {"} Wait(1)", 0x8087, {}, 1},
        {"Mvoe(Hero)", 0x8000, {}, 10},
        {"Wait", 0x8000, {}, -1},
        {"Message(\"a\\nb, c\")", 0x8007, {"a\\nb, c"}, 18},
    };
    for (const auto& c : cases) {
        ScrFuncContext f;
        f.code = reinterpret_cast<const uint8_t*>(c.text);
        f.length = static_cast<int32_t>(std::strlen(c.text));
        f.codeEnd = f.code + f.length;
        char fields[kScrArgCount][128];
        // The filler shows up in the comparison if a field is written without its terminator.
        // Zeroing the first character then makes untouched fields read as empty.
        std::memset(fields, 'z', sizeof fields);
        for (auto& fl : fields) fl[0] = '\0';
        ScrCmdState s;
        // The pointer starts out non-null, so a null result must have been written by the decoder.
        const char* next = reinterpret_cast<const char*>(1);
        EXPECT_EQ(DecodeTextStatement(ScrSet(), c.text, &f, &next, fields[0], 128, &s), c.opcode) << c.text;
        EXPECT_EQ(next, c.nextOffset < 0 ? nullptr : c.text + c.nextOffset) << c.text;
        for (size_t k = 0; k < c.fields.size(); ++k) EXPECT_EQ(std::string(fields[k]), c.fields[k]) << c.text;
    }
    // The same opcode keeps the command state; another resets it.
    ScrFuncContext f;
    const char* t = "Wait(3)";
    f.code = reinterpret_cast<const uint8_t*>(t);
    f.codeEnd = f.code + 7;
    char fields[kScrArgCount][128];
    ScrCmdState s;
    s.opcode = 0x8008;
    s.frames = 4;
    s.scratch[0] = 9;
    const char* next;
    DecodeTextStatement(ScrSet(), t, &f, &next, fields[0], 128, &s);
    EXPECT_EQ(s.frames, 4);
    // An opcode of -1 matches no command, so the same statement now counts as new and both the
    // frame count and the scratch words are cleared.
    s.opcode = -1;
    DecodeTextStatement(ScrSet(), t, &f, &next, fields[0], 128, &s);
    EXPECT_EQ(s.frames, 0);
    EXPECT_EQ(s.scratch[0], 0);
}

TEST_F(ScrTest, TextInterpreterBlocks) {
    struct Case {
        const char* what;
        const char* body;
        std::vector<std::string> events;
    };
    // The while case would cue "w" again and again if break did not leave the loop. In the
    // fall-through case, break must also skip the cue that follows it inside the same block.
    const Case cases[] = {
        {"if false, else if true, else skipped",
         "if (0) { EventCue(a) } else if (1 == 1) { EventCue(b) } else { EventCue(c) } EventCue(d)", {"b", "d"}},
        {"if true", "if (1) { EventCue(a) } else { EventCue(c) }", {"a"}},
        {"else", "if (FLAG[3]) { EventCue(a) } else { EventCue(c) }", {"c"}},
        {"switch falls through", "switch (2) { case 1: EventCue(one) case 2: EventCue(two) case 3: EventCue(three) "
                                 "break; EventCue(no) } EventCue(out)",
         {"two", "three", "out"}},
        {"switch default", "switch (7) { case 1: EventCue(one) default: EventCue(def) } EventCue(out)", {"def", "out"}},
        {"case runs into default", "switch (1) { case 1: EventCue(one) default: EventCue(def) } EventCue(out)",
         {"one", "def", "out"}},
        {"switch without match", "switch (7) { case 1: EventCue(one) } EventCue(out)", {"out"}},
        {"while with break", "while (1) { EventCue(w) break } EventCue(out)", {"w", "out"}},
        {"nested blocks", "if (1) { if (1) { EventCue(in) } EventCue(mid) } EventCue(out)", {"in", "mid", "out"}},
    };
    for (const auto& c : cases) {
        game.events.clear();
        std::string text = std::string("main { ") + c.body + " }";
        int32_t id = LoadTextScript("txt", text.c_str());
        ASSERT_GT(id, 0) << c.what;
        // The limit of 50 frames keeps a block that is not left from hanging the test.
        RunToEnd(id, "main", 50);
        EXPECT_EQ(game.events, c.events) << c.what;
        ReleaseScript(id);
    }
    // These bodies are all well formed, so an alert here would mean that the interpreter lost
    // track of a block.
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(ScrTest, TextInterpreterLimitsAndThreads) {
    // A ninth nested block is refused with an alert instead of overrunning the stack.
    std::string body;
    // Eight blocks fit on the stack, so the ninth opening brace is the one refused.
    for (int k = 0; k < 9; ++k) body += "if (1) { ";
    body += "EventCue(deep) ";
    for (int k = 0; k < 9; ++k) body += "} ";
    body += "EventCue(out)";
    int32_t id = LoadTextScript("deep", ("main { " + body + " }").c_str());
    game.events.clear();
    RunToEnd(id, "main", 50);
    EXPECT_EQ(alerts.CountOf("SCR block depth over\n"), 1u);
    // The script goes on after the refusal, and its braces still pair up well enough for the
    // statement behind them to run.
    EXPECT_EQ(game.events.back(), "out");
    ReleaseScript(id);
    // Bare line feeds separate statements like CR LF.
    id = LoadTextScript("lf", "main {\n  EventCue(a)\n  EventCue(b)\n}\n");
    game.events.clear();
    RunToEnd(id, "main", 10);
    EXPECT_EQ(game.events, (std::vector<std::string>{"a", "b"}));
    ReleaseScript(id);
    // A missing block alerts.
    id = LoadTextScript("nob", "main { if (1) EventCue(x) }");
    RunToEnd(id, "main", 10);
    EXPECT_EQ(alerts.CountOf("SCR If henda\n"), 1u);
    ReleaseScript(id);
    // Threads from the text dialect: a named function and an inline call.
    id = LoadTextScript("tt", "main { ExecuteFunc(3, \"tt:other\") ExecuteCmd(0, EventCue, inline) WaitThread(3) "
                              "EventCue(end) } other { Wait(2) EventCue(other) }");
    game.events.clear();
    RunToEnd(id, "main", 20);
    // The inline call runs first because main is held by WaitThread(3) and "other" begins with
    // Wait(2). "end" follows once thread 3 has finished.
    EXPECT_EQ(game.events, (std::vector<std::string>{"inline", "other", "end"}));
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 0);
    EXPECT_EQ(ScriptReferences(id), 1);
    ReleaseScript(id);
    // Long fields: the joined call text is sized to fit, and a field of 127
    // characters reaches its 64-byte slot text cut at 63.
    std::string longArgs = "main { ExecuteCmd(0, EventCue, " + std::string(200, 'a');
    // The arguments after the id come to 200 + 12 * 122 = 1664 characters with their separators,
    // far more than one 128-byte field holds.
    for (int k = 0; k < 12; ++k) longArgs += ", " + std::string(120, 'b');
    longArgs += ") }";
    id = LoadTextScript("long", longArgs.c_str());
    game.events.clear();
    RunToEnd(id, "main", 5);
    // The extra arguments must not turn into further commands, so exactly one cue is queued.
    ASSERT_EQ(game.events.size(), 1u);
    EXPECT_EQ(game.events[0], std::string(63, 'a'));
}

}  // namespace
}  // namespace scrtest
