#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/program_target.h"
#include "driver/stage_marks.h"
#include "link/ft_device.h"
#include "link/stop_request.h"
#include "link/target_select.h"
#include "loader/loader_commands.h"
#include "tests/support/board_behind_port.h"
#include "tests/support/scripted_adapter.h"
#include "tests/support/stdout_capture.h"

namespace {

ProgramImage image, readBack;

// Program words as a file gives them: 24 bits, so odd slots have no high byte.
void FillPattern(SlotCount n) {
  FillErased(&image);
  for (uint32_t a = 0; a < n; ++a) image.slot[a] = static_cast<uint16_t>(a * 0x0705u + 0x2001u);
  for (uint32_t a = 1; a < n; a += 2) image.slot[a] &= 0x00FF;
}

struct SequenceCase {
  const char *name;
  uint8_t modeByte;
  SlotCount n;
  // The board's settings, child 9 added; nullptr: no board behind the
  // adapter, every read times out.
  const char *board;
  int status;
  const char *out;
  bool openAfter;
};

void PrintTo(const SequenceCase &c, std::ostream *os) { *os << c.name; }

const char *kStages300 =
    "Erasing program memory ***** OK\n"
    "Writing new program *** OK\n"
    "Reading program memory *** OK\n"
    "Verifying program code ********* OK\n"
    "Programming succeeded\nRun new program!\n";

// n = 300: commands 1-5 erase, 6-8 write, 9-11 read.
const SequenceCase kCases[] = {
    {"Succeeds", MODE_PROGRAM, 300, "", 1,
     "Open target device:ID 255 OK\nOK\n", false},
    {"SucceedsThroughChild", MODE_CHILD, 300, "", 1,
     "Open target device:ID 255 OK\nOpen child device:ID 9 OK\n", false},
    {"NothingToProgram", MODE_PROGRAM, 0, "", 1,
     "Open target device:ID 255 OK\nOK\n"
     "Erasing program memory  OK\n"
     "Writing new program  OK\n"
     "Reading program memory  OK\n"
     "Verifying program code  OK\n"
     "Programming succeeded\nRun new program!\n",
     false},
    {"SelectionSilent", MODE_PROGRAM, 300, nullptr, 0,
     "Open target device:ID 255 Error:Time-out in getb\n\n", true},
    {"SelectionNoSuchId", MODE_PROGRAM, 300, "id=3", 0,
     "Open target device:ID 255 Error:Failed: There is no ID 255 device\n\n", false},
    {"EraseRefused", MODE_PROGRAM, 300, "nak=1", 0,
     "Open target device:ID 255 OK\nOK\nErasing program memory Error:\n", false},
    {"WriteTimesOut", MODE_PROGRAM, 300, "quiet=6", 0,
     "Open target device:ID 255 OK\nOK\nErasing program memory ***** OK\n"
     "Writing new program Error: Time-out in getb\n\n",
     false},
    {"ReadTimesOut", MODE_PROGRAM, 300, "quiet=10", 0,
     "Open target device:ID 255 OK\nOK\nErasing program memory ***** OK\n"
     "Writing new program *** OK\nReading program memory *Error: Time-out in Read\n\n",
     true},
    {"MismatchAtSlot5", MODE_PROGRAM, 300, "corrupt=5:0x1234", 0,
     "Open target device:ID 255 OK\nOK\nErasing program memory ***** OK\n"
     "Writing new program *** OK\nReading program memory *** OK\n"
     "Verifying program code \nError:code miss match in address 0005\n",
     false},
};

class Sequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(Sequence, OutputStatusAndLink) {
  const SequenceCase &c = GetParam();
  ScopedScriptedBus scope(1);
  ScriptedBus &bus = scope.bus();
  std::unique_ptr<Board> board =
      MakeBoard(c.board == nullptr ? "" : std::string(c.board) + (*c.board ? "," : "") + "child=9");
  if (c.board != nullptr) AttachBoard(board.get(), &bus.ports[0]);
  FillPattern(c.n);
  FillErased(&readBack);

  int status = -1;
  std::string out =
      PrintedBy([&] { status = ProgramTarget(c.modeByte, 255, 9, c.n, image, &readBack); });

  EXPECT_EQ(status, c.status);
  std::string want = c.out;
  if (c.status == 1 && c.n > 0) want += kStages300;
  EXPECT_EQ(out, want);
  EXPECT_EQ(ftDevice.ftHandle != nullptr, c.openAfter);
  EXPECT_EQ(bus.openHandles, c.openAfter ? 1 : 0);
  EXPECT_EQ(board->Stats().strayBytes, 0u);

  // The run command goes out last, and only after a clean verification.
  const std::vector<BoardCommand> &commands = board->Commands();
  bool ran = !commands.empty() && commands.back().op == BoardCommand::Op::Run;
  EXPECT_EQ(ran, c.status == 1);
  EXPECT_EQ(board->Stats().runReceived, c.status == 1);
  if (c.status == 1) {
    for (uint32_t a = 0; a < c.n; ++a) ASSERT_EQ(board->Memory().slot[a], image.slot[a]) << a;
    if (c.n == 0) {
      EXPECT_EQ(commands.size(), 1u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Sequence, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SequenceCase> &info) {
                           return std::string(info.param.name);
                         });

// A stop asked for while a write row is under way: that row is finished
// (header, data and reply), then the stage fails with its usual prefix, the
// link is closed and nothing is started.
TEST(StopRequest, EndsTheStageAfterTheCommandInProgress) {
  ScopedScriptedBus scope(1);
  ScriptedBus &bus = scope.bus();
  std::unique_ptr<Board> board = MakeBoard("");
  AttachBoard(board.get(), &bus.ports[0]);
  auto carry = bus.ports[0].onWrite;
  bus.ports[0].onWrite = [carry](ScriptedPort &port, const uint8_t *in, size_t n) {
    if (n == 1 && in[0] == CMD_WRITE) RequestStop();
    carry(port, in, n);
  };
  FillPattern(300);
  int status = -1;
  const std::string out =
      PrintedBy([&] { status = ProgramTarget(MODE_PROGRAM, 255, 9, 300, image, &readBack); });
  ClearStopRequest();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "Open target device:ID 255 OK\nOK\nErasing program memory ***** OK\n"
            "Writing new program *Error: interrupted\n");
  const std::vector<BoardCommand> &commands = board->Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().op, BoardCommand::Op::Write);
  EXPECT_EQ(commands.size(), 6u);  // five erase blocks and one whole row
  EXPECT_EQ(board->Stats().rowsWritten, 1u);
  EXPECT_EQ(board->Stats().strayBytes, 0u);
  EXPECT_EQ(bus.openHandles, 0);
}

// The program is written and verified, so the status stays 1; one line on
// standard error says the board was not started.
TEST(RunCommand, ASendThatFailsIsReportedOnStandardError) {
  ScopedScriptedBus scope(1);
  ScriptedBus &bus = scope.bus();
  std::unique_ptr<Board> board = MakeBoard("");
  AttachBoard(board.get(), &bus.ports[0]);
  bus.ports[0].writeFaults[2] = {FT_IO_ERROR, 0};  // the ID, the mode byte, then the run byte
  testing::internal::CaptureStderr();
  int status = -1;
  const std::string out =
      PrintedBy([&] { status = ProgramTarget(MODE_PROGRAM, 255, 9, 0, image, &readBack); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("Run new program!\n"), std::string::npos);
  EXPECT_EQ(err,
            "hexflash: the run command could not be sent (putb ftStatus 4); the board stays in "
            "its loader\n");
  EXPECT_EQ(bus.openHandles, 0);
}

// --start: the run byte alone after the selection; a send that fails is a
// failure here, as sending it is all the operation does.
TEST(StartTarget, SendsTheRunCommandAlone) {
  ScriptedBus &bus = InstallScriptedBus(1);
  std::unique_ptr<Board> board = MakeBoard("");
  AttachBoard(board.get(), &bus.ports[0]);
  int status = -1;
  std::string out = PrintedBy([&] { status = StartTarget(MODE_PROGRAM, 255, 9); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "Open target device:ID 255 OK\nOK\nRun new program!\n");
  ASSERT_EQ(board->Commands().size(), 1u);
  EXPECT_EQ(board->Commands()[0].op, BoardCommand::Op::Run);
  EXPECT_EQ(bus.openHandles, 0);
  UninstallScriptedBus();

  ScriptedBus &failing = InstallScriptedBus(1);
  board = MakeBoard("");
  AttachBoard(board.get(), &failing.ports[0]);
  failing.ports[0].writeFaults[2] = {FT_IO_ERROR, 0};  // the ID, the mode byte, then the run byte
  testing::internal::CaptureStderr();
  out = PrintedBy([&] { status = StartTarget(MODE_PROGRAM, 255, 9); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "Open target device:ID 255 OK\nOK\nError:putb ftStatus 4\n");
  EXPECT_NE(err.find("hexflash: the run command could not be sent (putb ftStatus 4); the board "
                     "stays in its loader\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(board->Stats().runReceived);
  EXPECT_EQ(failing.openHandles, 0);
  UninstallScriptedBus();
}

// --start ID CHILD stopped while the child's answer is awaited: the answer
// comes, but the run byte is not sent and the board stays in its loader.
TEST(StartTarget, AStopDuringTheChildsGreetingSendsNoRunByte) {
  ScopedScriptedBus scope(1);
  ScriptedBus &bus = scope.bus();
  std::unique_ptr<Board> board = MakeBoard("id=255,child=9");
  AttachBoard(board.get(), &bus.ports[0]);
  auto carry = bus.ports[0].onWrite;
  int writes = 0;
  bus.ports[0].onWrite = [carry, &writes](ScriptedPort &port, const uint8_t *in, size_t n) {
    if (++writes == 3) RequestStop();  // the ID, the mode byte, then the child's ID
    carry(port, in, n);
  };
  int status = -1;
  const std::string out = PrintedBy([&] { status = StartTarget(MODE_CHILD, 255, 9); });
  ClearStopRequest();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "Open target device:ID 255 OK\nOpen child device:ID 9 OK\nError:interrupted\n");
  EXPECT_FALSE(board->Stats().runReceived);
  EXPECT_EQ(bus.openHandles, 0);
}

// Marks every step of n / 10 + 1 slots; all 16 bits count; slots at n and
// beyond are not looked at.
TEST(Verify, MarksAndFirstDifference) {
  struct Case {
    SlotCount n;
    uint32_t differsAt;  // kImageSlots: nowhere
    uint16_t flip;       // bits changed in the read-back there
    bool same;
    const char *out;
  };
  const Case cases[] = {
      {25, kImageSlots, 0, true, "******** "},
      {0, 0, 0x0001, true, " "},
      {25, 25, 0x0001, true, "******** "},
      {25, 24, 0x0001, false, "********\nError:code miss match in address 0018\n"},
      // Odd slots carry bits 16-23 in the low byte; a stray high byte is still wrong.
      {4660, 0x1233, 0x0100, false,
       "*********\nError:code miss match in address 1233\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " at " << c.differsAt);
    FillPattern(c.n);
    readBack = image;
    if (c.differsAt < kImageSlots) readBack.slot[c.differsAt] ^= c.flip;
    bool same = false;
    StageMarks marks;
    std::string out = PrintedBy([&] { same = VerifyProgram(c.n, image, readBack, marks); });
    EXPECT_EQ(same, c.same);
    EXPECT_EQ(out, c.out);
  }
}

// Ctrl-C while the slots are being compared: the images agree, yet the
// comparison is no success, so nothing is started and the status is 0.
TEST(StopRequest, DuringTheComparisonIsNoSuccess) {
  class StopHalfway : public StageProgress {
   public:
    void Begin(uint32_t units) override { marks_.Begin(units); }
    void FullUnitDone(uint32_t unit) override {
      marks_.FullUnitDone(unit);
      if (unit == 150) RequestStop();
    }
    void ShortUnitDone() override { marks_.ShortUnitDone(); }
    void Finished() override { marks_.Finished(); }

   private:
    StageMarks marks_;
  } stopper;
  FillPattern(300);
  readBack = image;
  bool same = true;
  const std::string out = PrintedBy([&] { same = VerifyProgram(300, image, readBack, stopper); });
  ClearStopRequest();
  EXPECT_FALSE(same);
  EXPECT_EQ(out, "*********\nError:interrupted\n");
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// --verify reads back and compares, and never erases, writes or starts.
TEST(VerifyTarget, ReadsAndComparesOnly) {
  ScriptedBus &bus = InstallScriptedBus(1);
  FillPattern(300);
  BoardConfig config;
  config.load = std::make_shared<ProgramImage>(image);
  Board board(config);
  AttachBoard(&board, &bus.ports[0]);
  int status = -1;
  std::string out = PrintedBy(
      [&] { status = VerifyTarget(MODE_PROGRAM, 255, 9, 300, image, &readBack, "x.hex"); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "Open target device:ID 255 OK\nOK\nReading program memory *** OK\n"
                 "Verifying program code ********* OK\nThe board holds x.hex\n");
  for (const BoardCommand &command : board.Commands()) {
    EXPECT_EQ(command.op, BoardCommand::Op::Read);
  }
  EXPECT_EQ(board.Stats().rowsRead, 3u);
  EXPECT_EQ(bus.openHandles, 0);

  image.slot[7] ^= 0x0001;
  testing::internal::CaptureStderr();
  out = PrintedBy(
      [&] { status = VerifyTarget(MODE_PROGRAM, 255, 9, 300, image, &readBack, "x.hex"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hexflash: slot 0x0007: the file has 0x" + Hex4(image.slot[7]) + ", the board 0x" +
                Hex4(image.slot[7] ^ 0x0001) + "; 1 of 300 slots differ\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "Open target device:ID 255 OK\nOK\nReading program memory *** OK\n"
                 "Verifying program code \nError:code miss match in address 0007\n");
  EXPECT_FALSE(board.Stats().runReceived);
  EXPECT_EQ(bus.openHandles, 0);
  UninstallScriptedBus();
}

}  // namespace
