/*
 * Feeds command bytes to a simulated board and compares its answers, memory, statistics and
 * command log with figures written out by hand. Small builders turn a command into bytes, Feed
 * passes them on and gathers the answers, and a settings string given to MakeBoard or
 * ParseBoardConfig decides how the board behaves. Erase, write, read and run are served after a
 * greeting has selected the board, so a session opens with one, sent by the fixture or by the test
 * itself. Later tests cover the settings parser, the reset and boot lines with the host's clock,
 * and the HEX text made from memory.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/hex_dump.h"
#include "tests/support/board_behind_port.h"
#include "tests/support/file_text.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One call here is one Receive call. That matters where the board counts the pieces of a row's
// data, or where a test leaves a command half sent between two calls. The result starts empty, so
// it holds the answers to this call alone.
Bytes Feed(Board *board, const Bytes &in) {
  Bytes out;
  board->Receive(in.data(), in.size(), &out);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Fields travel low byte first in 16 bits; higher bits are dropped, so an address of 65536 would
// go out as 0.
uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(uint32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }

Bytes Erase(uint32_t addr) { return {0x15, Lo(addr), Hi(addr)}; }
// Address and count are both in slots of two bytes: WriteHeader(8, 2) gives 16 08 00 02 00, and an
// accepted header is followed by 2 * 2 = 4 bytes of data.
Bytes WriteHeader(uint32_t addr, uint32_t count) {
  return {0x16, Lo(addr), Hi(addr), Lo(count), Hi(count)};
}
Bytes ReadHeader(uint32_t addr, uint32_t count) {
  return {0x17, Lo(addr), Hi(addr), Lo(count), Hi(count)};
}
// Row data as it goes over the line, both ways: 0x1234 becomes 34 12. The tests use it for the
// data they send and for the words they expect back.
Bytes Slots(std::initializer_list<uint16_t> values) {
  Bytes b;
  for (uint16_t v : values) {
    b.push_back(Lo(v));
    b.push_back(Hi(v));
  }
  return b;
}
// Case names for the tables: the board settings, made fit for a test name.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case> &info) {
  // The index keeps names unique where settings repeat, as "id=3" does in the greeting table;
  // GoogleTest refuses duplicate names. Index 6 with "id=3,child=7" becomes 6_id_3_child_7.
  std::string name = std::to_string(info.index) + "_";
  for (const char *p = info.param.settings; *p != '\0'; ++p) {
    // isalnum is undefined for a negative char, hence the cast. GoogleTest takes letters, digits
    // and underscores in a name.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  if (*info.param.settings == '\0') name += "defaults";
  return name;
}

void PrintBytes(const Bytes &bytes, std::ostream *os) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (uint8_t b : bytes) *os << ' ' << kDigits[b >> 4] << kDigits[b & 0xF];
}

const Bytes kGreet = {0xFF, 0x1E};
const Bytes kAck = {'a'};
const Bytes kNak = {'b'};

struct GreetingCase {
  const char *settings;
  Bytes greeting;
  Bytes answer;
  bool selected;  // an erase right after is acknowledged
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of GreetingCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const GreetingCase &c, std::ostream *os) {
  *os << '"' << c.settings << "\" greeted";
  PrintBytes(c.greeting, os);
}

class Greeting : public testing::TestWithParam<GreetingCase> {};

// The erase goes out in a second Receive call, so the selection has to last beyond the greeting's
// own bytes. A board that was not selected leaves the erase unanswered, which is why the other
// outcome is an empty list and not a refusal.
TEST_P(Greeting, AnswersAndSelects) {
  const GreetingCase &c = GetParam();
  auto board = MakeBoard(c.settings);
  EXPECT_EQ(Feed(board.get(), c.greeting), c.answer);
  EXPECT_EQ(Feed(board.get(), Erase(0)), c.selected ? kAck : Bytes{});
}

// A plain greeting is an ID and 0x1E; one with 0x1F carries a child's ID as a third byte and gets
// two answers, the first for the board and the second for the child. With child=7, 03 1F 07 gives
// 1F 1E and selects, while 03 1F 08 gives 1F 00 and does not. The reply= row shows that a forced
// answer other than 0x1E also leaves the board unselected, though the ID matched.
INSTANTIATE_TEST_SUITE_P(
    Board, Greeting,
    testing::Values(GreetingCase{"", {0xFF, 0x1E}, {0x1E}, true},
                    GreetingCase{"id=3", {0xFF, 0x1E}, {0x00}, false},
                    GreetingCase{"id=3", {0x03, 0x1E}, {0x1E}, true},
                    GreetingCase{"silent", {0xFF, 0x1E}, {}, false},
                    GreetingCase{"reply=5", {0xFF, 0x1E}, {0x05}, false},
                    GreetingCase{"id=3", {0xFF, 0x1F}, {0x00}, false},
                    GreetingCase{"id=3,child=7", {0x03, 0x1F, 0x07}, {0x1F, 0x1E}, true},
                    GreetingCase{"id=3,child=7", {0x03, 0x1F, 0x08}, {0x1F, 0x00}, false},
                    GreetingCase{"id=3", {0x03, 0x1F, 0xFF}, {0x1F, 0x00}, false},
                    // Noise before a greeting does not hide it.
                    GreetingCase{"", {0x42, 0x99, 0xFF, 0x1E}, {0x1E}, true}),
    CaseName<GreetingCase>);

class SelectedBoard : public testing::Test {
 protected:
  void SetUp() override {
    board = MakeBoard("");
    // An ASSERT here keeps the test body from running on a board that is not selected. A test that
    // replaces the board has to greet the new one itself.
    ASSERT_EQ(Feed(board.get(), kGreet), Bytes{0x1E});
  }
  // Looks into memory directly, so the statistics and the command log stay as the board's own
  // commands left them.
  uint16_t Slot(uint32_t a) const { return board->Memory().slot[a]; }
  std::unique_ptr<Board> board;
};

// A write ANDs the new value into the slot. Slot 8 takes 0x0FF0, then 0x3C3C, and ends as 0x0C30;
// slot 9 takes 0x0033, then 0x00F0, and ends as 0x0030. The first write sends header and data in
// two calls and the second in one, and both get two acknowledgements.
TEST_F(SelectedBoard, WritesOnlyClearBitsUntilErased) {
  EXPECT_EQ(Feed(board.get(), WriteHeader(8, 2)), kAck);
  EXPECT_EQ(Feed(board.get(), Slots({0x0FF0, 0x0033})), kAck);
  EXPECT_EQ(Feed(board.get(), Cat({WriteHeader(8, 2), Slots({0x3C3C, 0x00F0})})), Bytes({'a', 'a'}));
  EXPECT_EQ(Slot(8), 0x0FF0 & 0x3C3C);
  EXPECT_EQ(Slot(9), 0x0033 & 0x00F0);
  EXPECT_EQ(Feed(board.get(), ReadHeader(8, 2)),
            Cat({Slots({0x0FF0 & 0x3C3C, 0x0033 & 0x00F0}), kAck}));

  EXPECT_EQ(Feed(board.get(), Erase(0)), kAck);
  // An erased even slot reads 0xFFFF but an odd one 0x00FF, as the high byte of an odd slot holds
  // no program bits.
  EXPECT_EQ(Slot(8), 0xFFFF);
  EXPECT_EQ(Slot(9), 0x00FF);
  const BoardStats &s = board->Stats();
  EXPECT_EQ(s.blocksErased, 1u);
  EXPECT_EQ(s.rowsWritten, 2u);
  EXPECT_EQ(s.rowsRead, 1u);
  EXPECT_EQ(s.strayBytes, 0u);
}

// The log names each command with its fields once the header is in, a
// refused one too; a write counts the Receive calls of its data.
TEST_F(SelectedBoard, LogsEachCommandAsRead) {
  // The fourth command will be refused. The read before it ends exactly at the end of memory,
  // 0xFF80 + 0x80 = 0x10000, so it is served.
  board = MakeBoard("nak=4");
  ASSERT_EQ(Feed(board.get(), kGreet), Bytes{0x1E});
  Feed(board.get(), Cat({Erase(0x0140), WriteHeader(0x0102, 3), Slots({1})}));
  // The row's remaining four bytes come in a second call, so the log has to show 2 data pieces for
  // this write. The refused write shows 0, because the 0x18 behind its header is taken as the run
  // command.
  Feed(board.get(), Slots({2, 3}));
  Feed(board.get(), Cat({ReadHeader(0xFF80, 0x80), WriteHeader(2, 1), {0x18}}));
  using Op = BoardCommand::Op;
  std::vector<std::vector<uint32_t>> seen;
  for (const BoardCommand &c : board->Commands()) {
    seen.push_back({uint32_t(c.op), c.address, c.count, c.dataPieces});
  }
  EXPECT_EQ(seen, (std::vector<std::vector<uint32_t>>{{uint32_t(Op::Erase), 0x0140, 0, 0},
                                                      {uint32_t(Op::Write), 0x0102, 3, 2},
                                                      {uint32_t(Op::Read), 0xFF80, 0x80, 0},
                                                      {uint32_t(Op::Write), 2, 1, 0},
                                                      {uint32_t(Op::Run), 0, 0, 0}}));
  // A new greeting starts a new log.
  ASSERT_EQ(Feed(board.get(), Cat({kGreet, Erase(0)})), Bytes({0x1E, 'a'}));
  ASSERT_EQ(board->Commands().size(), 1u);
  EXPECT_EQ(board->Commands()[0].op, Op::Erase);
}

// Blocks are 64 slots, so address 70 erases slots 64 to 127. The row written across the boundary
// shows both sides: 62 and 63 keep their values, 64 and 65 are blank again.
TEST_F(SelectedBoard, EraseClearsTheWholeBlockHoldingTheAddress) {
  EXPECT_EQ(Feed(board.get(), Cat({WriteHeader(62, 4), Slots({1, 2, 3, 4})})), Bytes({'a', 'a'}));
  EXPECT_EQ(Feed(board.get(), Erase(70)), kAck);
  EXPECT_EQ(Slot(62), 1);
  EXPECT_EQ(Slot(63), 2);
  EXPECT_EQ(Slot(64), 0xFFFF);
  EXPECT_EQ(Slot(65), 0x00FF);
}

// 65534 + 2 is exactly 65536, the largest end a row may have.
TEST_F(SelectedBoard, ReadsAllOfMemoryToItsLastSlot) {
  EXPECT_EQ(Feed(board.get(), Cat({WriteHeader(65534, 2), Slots({0x1234, 0x0056})})),
            Bytes({'a', 'a'}));
  EXPECT_EQ(Feed(board.get(), ReadHeader(65534, 2)), Cat({Slots({0x1234, 0x0056}), kAck}));
}

// 65530 + 8 = 65538 and 65535 + 2 = 65537 both pass the end at 65536. Had the refused write still
// waited for its 16 data bytes, the two read headers after it would have been swallowed without an
// answer.
TEST_F(SelectedBoard, RefusesRowsPastTheEndWithoutTakingData) {
  // The byte after a refused write header is read as a command, not as data.
  EXPECT_EQ(Feed(board.get(), WriteHeader(65530, 8)), kNak);
  EXPECT_EQ(Feed(board.get(), ReadHeader(65535, 2)), kNak);
  EXPECT_EQ(Feed(board.get(), ReadHeader(65534, 1)), Cat({Slots({0xFFFF}), kAck}));
  EXPECT_EQ(board->Stats().commandsRefused, 2u);
  EXPECT_EQ(board->Stats().rowsWritten, 0u);
}

// A corrupt= value replaces the word in the read answer and leaves the stored one alone: slot 5 is
// sent as 0x1234 while memory still holds 11. The whole session goes in as one Receive call, so
// the answers also prove that commands are split correctly within a single buffer.
TEST_F(SelectedBoard, CorruptChangesOnlyWhatIsReadBack) {
  BoardConfig config;
  std::string why;
  ASSERT_TRUE(ParseBoardConfig("corrupt=5:0x1234,corrupt=6:7", &config, &why));
  Board b(config);
  Bytes out;
  Bytes in = Cat({kGreet, WriteHeader(4, 4), Slots({10, 11, 12, 13}), ReadHeader(4, 4)});
  b.Receive(in.data(), in.size(), &out);
  EXPECT_EQ(out, Cat({{0x1E}, kAck, kAck, Slots({10, 0x1234, 7, 13}), kAck}));
  EXPECT_EQ(b.Memory().slot[5], 11);
}

// An unknown byte where a command is expected is counted and gets no answer. The erase right
// behind the two bytes is still found.
TEST_F(SelectedBoard, CountsStrayBytesAndKeepsServing) {
  EXPECT_EQ(Feed(board.get(), Cat({{0x00, 0x99}, Erase(0)})), kAck);
  EXPECT_EQ(board->Stats().strayBytes, 2u);
}

// The run byte itself is not answered; the statistics are what show that it came in.
TEST_F(SelectedBoard, RunEndsTheSessionAndANewGreetingStartsOne) {
  EXPECT_EQ(Feed(board.get(), {0x18}), Bytes{});
  EXPECT_TRUE(board->Stats().runReceived);
  EXPECT_EQ(Feed(board.get(), Erase(0)), Bytes{});
  EXPECT_EQ(Feed(board.get(), Cat({kGreet, Erase(0)})), Bytes({0x1E, 'a'}));
}

TEST_F(SelectedBoard, AnswersAGreetingAfterAnAbortedSession) {
  EXPECT_EQ(Feed(board.get(), Erase(0)), kAck);
  EXPECT_EQ(Feed(board.get(), Cat({kGreet, Erase(64)})), Bytes({0x1E, 'a'}));
}

// One session the way the tool runs it: erase (command 1), write (2),
// read (3), run (4). Each fault stops the exchange where the tool would.
struct FaultCase {
  const char *settings;
  Bytes expected;  // everything the board answers to the whole session
  bool hungUp;
  uint32_t refused;
  bool run;
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << '"' << c.settings << '"'; }

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, FireAtTheirCommand) {
  const FaultCase &c = GetParam();
  auto board = MakeBoard(c.settings);
  Bytes answers = Feed(board.get(), Cat({kGreet, Erase(0), WriteHeader(0, 2)}));
  // Greeting, erase and write header give three answers when the board replies to each. With nak=1
  // the erase is refused but the header is still accepted, so the data follows. With quiet=2 or
  // hangup=2 there are just two answers, and the size test has to come first to keep answers[2] in
  // range.
  bool writeAccepted = answers.size() == 3 && answers[2] == 'a';
  // The tool sends the data only after the header was acknowledged.
  if (writeAccepted) answers = Cat({answers, Feed(board.get(), Slots({0x1111, 0x0022}))});
  answers = Cat({answers, Feed(board.get(), Cat({ReadHeader(0, 2), {0x18}}))});
  EXPECT_EQ(answers, c.expected);
  EXPECT_EQ(board->HungUp(), c.hungUp);
  EXPECT_EQ(board->Stats().commandsRefused, c.refused);
  EXPECT_EQ(board->Stats().runReceived, c.run);
}

// In order: the greeting's answer, the erase, the write header, the write data, two slots low byte
// first, and the read's own acknowledgement. The run adds nothing.
const Bytes kWholeSession = {0x1E, 'a', 'a', 'a', 0x11, 0x11, 0x22, 0x00, 'a'};

// A refusal costs one command, and the session goes on: after nak=2 the read returns blank slots,
// FF FF FF 00. From a quiet or hangup command on, nothing is answered and the run is not taken,
// yet neither counts as refused.
INSTANTIATE_TEST_SUITE_P(
    Board, Faults,
    testing::Values(FaultCase{"", kWholeSession, false, 0, true},
                    FaultCase{"nak=1", {0x1E, 'b', 'a', 'a', 0x11, 0x11, 0x22, 0x00, 'a'}, false, 1,
                              true},
                    // A refused write takes no data: the read header that follows is served.
                    FaultCase{"nak=2", {0x1E, 'a', 'b', 0xFF, 0xFF, 0xFF, 0x00, 'a'}, false, 1, true},
                    FaultCase{"nak=3", {0x1E, 'a', 'a', 'a', 'b'}, false, 1, true},
                    FaultCase{"nak=4", Cat({kWholeSession, kNak}), false, 1, false},
                    FaultCase{"quiet=2", {0x1E, 'a'}, false, 0, false},
                    FaultCase{"quiet=3", {0x1E, 'a', 'a', 'a'}, false, 0, false},
                    FaultCase{"hangup=2", {0x1E, 'a'}, true, 0, false},
                    FaultCase{"hangup=1", {0x1E}, true, 0, false}),
    CaseName<FaultCase>);

// An erase is three bytes long. After two of them the command is not complete, so the fault has to
// wait for the third.
TEST(Board, HangupFiresOnlyOnceTheHeaderIsIn) {
  auto board = MakeBoard("hangup=1");
  Feed(board.get(), Cat({kGreet, {0x15, 0x00}}));
  EXPECT_FALSE(board->HungUp());
  Feed(board.get(), {0x00});
  EXPECT_TRUE(board->HungUp());
}

TEST(BoardConfig, ParsesEverySetting) {
  BoardConfig c;
  std::string why;
  ASSERT_TRUE(ParseBoardConfig("id=003,child=7,reply=0x00,silent,nak=2,quiet=0x10,hangup=9,"
                               "corrupt=5:0xBEEF,corrupt=0xFFFF:1,latency=16,baud=115200,"
                               "serial=A10K2XYZ,reset=unsupported,stale=100,busy,list=FT_OTHER_ERROR,"
                               "uart=115200",
                               &c, &why))
      << why;
  // Leading zeros do not make the number octal or invalid: 003 is 3. The ID takes decimal digits
  // alone, while settings such as quiet= also take hex, so 0x10 there is 16.
  EXPECT_EQ(c.id, 3);
  EXPECT_EQ(c.child, 7);
  EXPECT_EQ(c.reply, 0);
  EXPECT_TRUE(c.silent);
  EXPECT_EQ(c.nak, 2u);
  EXPECT_EQ(c.quiet, 16u);
  EXPECT_EQ(c.hangup, 9u);
  EXPECT_EQ(c.corrupt, (std::map<uint32_t, uint16_t>{{5, 0xBEEF}, {0xFFFF, 1}}));
  EXPECT_EQ(c.latencyMs, 16u);
  EXPECT_EQ(c.baud, 115200u);
  EXPECT_EQ(c.serial, "A10K2XYZ");
  EXPECT_TRUE(c.resetUnsupported);
  EXPECT_EQ(c.stale, 100u);
  EXPECT_TRUE(c.busy);
  EXPECT_EQ(c.listStatus, 18u);
  EXPECT_EQ(c.uart, 115200u);
  BoardConfig numbered;
  ASSERT_TRUE(ParseBoardConfig("list=4", &numbered, &why)) << why;
  EXPECT_EQ(numbered.listStatus, 4u);
  // A blank serial number: the stand-in's alone, as a pty has none anyway.
  BoardConfig blank;
  ASSERT_TRUE(ParseBoardConfig("noserial", &blank, &why)) << why;
  EXPECT_TRUE(blank.noSerial);
  EXPECT_STREQ(StandInOnlySetting(blank), "noserial");

  BoardConfig defaults;
  ASSERT_TRUE(ParseBoardConfig("", &defaults, &why));
  // The defaults have to stay apart from values a setting can give. A reply or child of -1 means
  // none was set, since 0 is a valid byte and reply=0x00 above is kept as 0.
  EXPECT_EQ(defaults.id, 255);
  EXPECT_EQ(defaults.child, -1);
  EXPECT_EQ(defaults.reply, -1);
  EXPECT_FALSE(defaults.silent);
  EXPECT_TRUE(defaults.corrupt.empty());
  EXPECT_EQ(defaults.latencyMs, 0u);
  EXPECT_EQ(defaults.baud, 0u);
  EXPECT_EQ(defaults.serial, "");
  EXPECT_FALSE(defaults.noSerial);
  EXPECT_FALSE(defaults.resetUnsupported);
  EXPECT_EQ(defaults.stale, 0u);
  EXPECT_FALSE(defaults.busy);
  EXPECT_EQ(defaults.listStatus, 0u);
  EXPECT_EQ(defaults.uart, 0u);
}

// The entries sit just past a limit or break the form: 256 does not fit an ID byte,
// corrupt=65536:1 is one slot past the end, and 0x10000 does not fit a slot. "id=3,bogus=1" shows
// that a good setting does not save a bad one, and "Silent" that names are case-sensitive.
TEST(BoardConfig, RefusesWhatItDoesNotKnowWithOneLine) {
  for (const char *bad : {"id=256", "id=", "id=0x", "id=-1", "id=3x", "child=0x100", "id=0x10", "child=0x7",
                          "id=+3", "id= 3", "nak=0",
                          "quiet=abc", "hangup=99999999999", "corrupt=5", "corrupt=65536:1",
                          "corrupt=1:0x10000", "loud", "id", "Silent", "id=3,bogus=1",
                          "latency=256", "latency=-1", "baud=0", "baud=100000001", "serial=",
                          "serial=A B", "serial=0123456789ABCDEF", "reset=", "reset=ok",
                          "stale=0", "stale=x", "busy=1", "list=0", "list=FT_OK", "list=OTHER",
                          "uart=0", "load=", "load=/nonexistent/board.hex", "raw=",
                          "noserial=1",
                          // Given twice: the first would be lost in silence.
                          "id=1,id=2", "id=3,silent,silent", "latency=16,latency=16",
                          "load=/dev/null,raw=/dev/null", "corrupt=5:1,corrupt=5:2",
                          "serial=SA,noserial",
                          // Not a regular file: a fifo or a device would be waited on.
                          "load=/dev/null", "raw=/dev/zero", "load=/tmp"}) {
    BoardConfig c;
    std::string why;
    EXPECT_FALSE(ParseBoardConfig(bad, &c, &why)) << bad;
    // A refusal has to give its reason on a single line, so a message built around it stays one
    // line too.
    EXPECT_FALSE(why.empty()) << bad;
    EXPECT_EQ(why.find('\n'), std::string::npos) << bad;
  }
}

// The wiring to the adapter's control lines: each step changes the lines
// (L mask), moves the host's clock (T ms) or greets (G, the answer
// expected: "" for none). Without wiring settings no line or clock changes
// anything.
struct WiringCase {
  const char *settings;
  const char *steps;
};

void PrintTo(const WiringCase &c, std::ostream *os) { *os << '"' << c.settings << '"'; }

class Wiring : public testing::TestWithParam<WiringCase> {};

TEST_P(Wiring, ResetBootWindowAndApplication) {
  const WiringCase &c = GetParam();
  auto board = MakeBoard(c.settings);
  std::string steps = c.steps;
  size_t at = 0;
  while (at < steps.size()) {
    size_t end = steps.find(' ', at);
    if (end == std::string::npos) end = steps.size();
    const std::string step = steps.substr(at, end - at);
    // Steps past the space. At the last step this is size() + 1, which ends the loop.
    at = end + 1;
    SCOPED_TRACE(step);
    const unsigned long value = step.size() > 1 ? std::stoul(step.substr(1), nullptr, 0) : 0;
    // The mask gives the state of all the lines at once, so a line left out is released: L3 then
    // L2 drops DTR while RTS stays on, and that is how the boot line is held at the moment of
    // release.
    if (step[0] == 'L') board->SetLines(static_cast<unsigned>(value));
    // Steps are in milliseconds and SetClock takes a thousand units for each. With window=200 and
    // a release at T1100, a greeting at T1299 is answered; with a release at T1000, one at T1200
    // is too late, so the window's end is not part of it.
    if (step[0] == 'T') board->SetClock(value * 1000);
    if (step[0] == 'G') {
      EXPECT_EQ(Feed(board.get(), kGreet), Bytes{0x1E}) << "answers";
    }
    if (step[0] == 'N') {
      EXPECT_EQ(Feed(board.get(), kGreet), Bytes{}) << "ignores";
    }
  }
}

// L1 dtr, L2 rts, L4 break; G: answers a greeting, N: ignores it.
INSTANTIATE_TEST_SUITE_P(
    Lines, Wiring,
    testing::Values(
        WiringCase{"", "L7 T999999 G L0 G"},
        WiringCase{"app", "N L1 L0 N"},
        WiringCase{"app,reset=dtr", "N L1 N L0 G"},
        WiringCase{"app,reset=rts", "L1 L0 N L2 L0 G"},
        WiringCase{"app,reset=brk", "L4 N L0 G"},
        // Held in reset, even a board in its loader ignores everything.
        WiringCase{"reset=dtr", "G L1 N L0 G"},
        // The boot line counts only at the release.
        WiringCase{"app,reset=dtr,boot=rts", "L1 L0 N L3 L2 G"},
        WiringCase{"app,reset=dtr,boot=rts", "L3 L1 L0 N"},
        WiringCase{"app,reset=dtr,boot=rts", "L1 L3 L2 L0 G"},
        // The window runs from the release on the host's clock; a greeting
        // that selects the board keeps the loader.
        WiringCase{"app,reset=dtr,window=200", "T1000 L1 T1100 L0 T1299 G T9999 G"},
        WiringCase{"app,reset=dtr,window=200", "T1000 L1 L0 T1200 N"},
        WiringCase{"window=200", "T199 G T5000 G"},
        WiringCase{"window=200", "T200 N L1 L0 N"},
        WiringCase{"reset=dtr,window=200", "T300 N L1 L0 G"}),
    CaseName<WiringCase>);

// A restart forgets a row half received, as a run cut off after a write
// header leaves it; midrow starts the board there.
TEST(Wiring, ARestartClearsAHalfReceivedRow) {
  for (const char *settings : {"reset=dtr", "midrow,reset=dtr"}) {
    SCOPED_TRACE(settings);
    auto board = MakeBoard(settings);
    if (std::string(settings) == "reset=dtr") {
      // The header announces 64 slots, 128 bytes, and the next line sends four of them. The board
      // is then still inside the row, the state that midrow gives from the start.
      ASSERT_EQ(Feed(board.get(), Cat({kGreet, WriteHeader(0x40, 64)})), Bytes({0x1E, 'a'}));
      ASSERT_EQ(Feed(board.get(), Slots({0x1111, 0x2222})), Bytes{});
    }
    EXPECT_EQ(Feed(board.get(), kGreet), Bytes{}) << "taken as row data";
    // Raising and dropping the reset line is one restart, and the count below has to be 1.
    board->SetLines(kBoardDtr);
    board->SetLines(0);
    EXPECT_EQ(board->Stats().restarts, 1u);
    EXPECT_EQ(Feed(board.get(), Cat({kGreet, Erase(0)})), Bytes({0x1E, 'a'}));
    // The half row was dropped, not finished, so it does not count as written.
    EXPECT_EQ(board->Stats().rowsWritten, 0u);
  }
}

// A quiet board answers again after a restart, and its count of commands
// goes on: it does not fall quiet a second time.
TEST(Wiring, ARestartEndsQuiet) {
  auto board = MakeBoard("quiet=2,reset=dtr");
  // The second erase is the command that falls quiet, so two answers come back for a greeting and
  // two commands. After the restart the next erases are commands 3 and 4, past the configured one,
  // and both are answered.
  ASSERT_EQ(Feed(board.get(), Cat({kGreet, Erase(0), Erase(0)})), Bytes({0x1E, 'a'}));
  EXPECT_EQ(Feed(board.get(), kGreet), Bytes{});
  board->SetLines(kBoardDtr);
  board->SetLines(0);
  EXPECT_EQ(Feed(board.get(), Cat({kGreet, Erase(0), Erase(0)})), Bytes({0x1E, 'a', 'a'}));
}

TEST(BoardConfig, ParsesTheWiring) {
  BoardConfig c;
  std::string why;
  ASSERT_TRUE(ParseBoardConfig("reset=rts,boot=dtr,window=0x10,app,midrow", &c, &why)) << why;
  EXPECT_EQ(c.resetLine, static_cast<unsigned>(kBoardRts));
  EXPECT_EQ(c.bootLine, static_cast<unsigned>(kBoardDtr));
  EXPECT_EQ(c.windowMs, 16u);
  EXPECT_TRUE(c.startsInApp);
  EXPECT_TRUE(c.midRow);
  EXPECT_STREQ(StandInOnlySetting(c), "reset=");
  // The two forms of reset= set different fields, so they may stand together. Two lines, as in
  // reset=dtr,reset=rts below, would compete for one field and are refused.
  ASSERT_TRUE(ParseBoardConfig("reset=brk,reset=unsupported", &c, &why)) << why;
  EXPECT_EQ(c.resetLine, static_cast<unsigned>(kBoardBreak));
  EXPECT_TRUE(c.resetUnsupported);
  // A pty carries no modem lines: hexflash-sim refuses the wiring, not midrow.
  const std::pair<const char *, const char *> named[] = {
      {"boot=rts", "boot="}, {"window=5", "window="}, {"app", "app"}};
  for (const auto &setting : named) {
    BoardConfig one;
    ASSERT_TRUE(ParseBoardConfig(setting.first, &one, &why)) << why;
    EXPECT_STREQ(StandInOnlySetting(one), setting.second);
  }
  BoardConfig midrow;
  ASSERT_TRUE(ParseBoardConfig("midrow", &midrow, &why));
  EXPECT_EQ(StandInOnlySetting(midrow), nullptr);
  for (const char *bad : {"reset=cts", "boot=", "boot=unsupported", "window=0", "window=3600001",
                          "window=x", "app=1", "midrow=2", "reset=dtr,reset=rts", "app,app"}) {
    BoardConfig b;
    EXPECT_FALSE(ParseBoardConfig(bad, &b, &why)) << bad;
  }
}

// load=FILE: the board starts with the file's image, its high slots
// included, and the reset word a programming run writes at address 0;
// raw=FILE without it; a file with no program data programs nothing.
TEST(BoardConfig, LoadStartsTheBoardWithTheFile) {
  // The data bytes 12 34 56 00 fill two slots as 0x3412 and 0x0056. With load= the reset word
  // 0x7000, 0x0004 takes the place of what the file has at address 0, while raw= keeps the file's
  // words. The file with just an end record leaves both slots blank even with load=, so the reset
  // word depends on there being data.
  TempDir dir;
  const std::string file = dir / "board.hex";
  const struct {
    const char *setting;
    const char *text;
    uint16_t slot0, slot1;
  } cases[] = {
      {"load=", ":020000040001F9\n:040000001234560060\n:00000001FF\n", 0x7000, 0x0004},
      {"raw=", ":020000040001F9\n:040000001234560060\n:00000001FF\n", 0xFFFF, 0x00FF},
      {"load=", ":040000001234560060\n:00000001FF\n", 0x7000, 0x0004},
      {"raw=", ":040000001234560060\n:00000001FF\n", 0x3412, 0x0056},
      {"load=", ":00000001FF\n", 0xFFFF, 0x00FF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.text);
    WriteFile(file, c.text);
    BoardConfig config;
    std::string why;
    ASSERT_TRUE(ParseBoardConfig(std::string("id=3,") + c.setting + file, &config, &why)) << why;
    Board board(config);
    EXPECT_EQ(board.Memory().slot[0], c.slot0);
    EXPECT_EQ(board.Memory().slot[1], c.slot1);
    // True when the text starts with the extended address record. That record moves the data to
    // byte address 0x10000, which is slot 32768 at two bytes a slot, so slots 0 and 1 get nothing
    // from the file itself.
    if (std::string(c.text).rfind(":0200000400", 0) == 0) {
      EXPECT_EQ(board.Memory().slot[32768], 0x3412);
      EXPECT_EQ(board.Memory().slot[32769], 0x0056);
    }
  }

  BoardConfig config;
  std::string why;
  // Each slot of corrupt= is a setting of its own.
  ASSERT_TRUE(ParseBoardConfig("corrupt=5:1,corrupt=6:2", &config, &why)) << why;
  EXPECT_EQ(config.corrupt.size(), 2u);
  WriteFile(file, "not hex\n");
  // Starts true, so the check below passes only if the parser really ran and refused the file.
  bool parsed = true;
  PrintedBy([&] { parsed = ParseBoardConfig("load=" + file, &config, &why); });
  EXPECT_FALSE(parsed);
  EXPECT_NE(why.find("not a HEX file"), std::string::npos) << why;
}

TEST(HexDump, WritesOnlyProgrammedWordsWithTheirUpperAddress) {
  BoardConfig config;
  Board blank(config);
  // A copy, so the edits below leave the blank board as it is for the last check.
  ProgramImage memory = blank.Memory();
  memory.slot[0] = 0x7000;
  memory.slot[1] = 0x0004;
  memory.slot[0x7FFE] = 0xAAAA;  // byte address 0xFFFC, last word below 0x10000
  memory.slot[0x7FFF] = 0x00BB;
  memory.slot[0x8000] = 0x1234;  // byte address 0x10000
  memory.slot[0x8001] = 0x0056;
  memory.slot[0x8003] = 0x0007;  // an odd slot alone makes its word programmed
  // Byte addresses are twice the slot number and a word is two slots. The words at 0xFFFC and
  // 0x10000 are neighbours but go in separate records, as a record's 16-bit address starts again
  // at 0 after the upper address. Slot 0x8002 is blank yet appears as FFFF, because its word is
  // written whole once slot 0x8003 is programmed.
  EXPECT_EQ(HexDumpText(memory),
            ":040000000070040088\n"
            ":04FFFC00AAAABB00F2\n"
            ":020000040001F9\n"
            ":0800000034125600FFFF070057\n"
            ":00000001FF\n");
  // Blank memory leaves just the end record, with no upper address record before it.
  EXPECT_EQ(HexDumpText(blank.Memory()), ":00000001FF\n");
}

}  // namespace
