#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/stage_marks.h"
#include "link/ft_device.h"
#include "loader/loader_commands.h"
#include "tests/support/board_behind_port.h"
#include "tests/support/scripted_adapter.h"
#include "tests/support/stdout_capture.h"

namespace {

// The marks the tool prints, so the stages are seen as a user sees them.
StageMarks marks;

// The link as the selection leaves it: port 0 open, ErrorText holding
// whatever the selection left there; closed again with the scope.
class OpenLink : public ScopedScriptedBus {
 public:
  explicit OpenLink(const char *earlierError) : ScopedScriptedBus(1) {
    EXPECT_EQ(FT_Open(0, &ftDevice.ftHandle), FT_OK);
    ftDevice.SetError("%s", earlierError);
  }
};

// Distinct low and high bytes in every slot, so a swapped pair shows.
void FillPattern(ProgramImage *image, SlotCount n) {
  FillErased(image);
  for (uint32_t a = 0; a < n; ++a) image->slot[a] = static_cast<uint16_t>(a * 0x0301u + 0x1102u);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

}  // namespace

// The whole wire for three slots: one erase block, one write row rounded up
// to 8 slots with the erased pattern past the data, one read row of 4 slots.
TEST(LoaderStages, ThreeSlotsOnTheWire) {
  OpenLink link("");
  ScriptedBus &bus = link.bus();
  ScriptedPort &port = bus.ports[0];
  ProgramImage image;
  FillErased(&image);
  image.slot[0] = 0x1234;
  image.slot[1] = 0x0056;
  image.slot[2] = 0xABCD;
  port.replies = {'a', 'a', 'a', 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 'a'};

  ProgramImage readBack{};
  std::string out = PrintedBy([&] {
    EXPECT_TRUE(EraseProgram(3, marks));
    EXPECT_TRUE(WriteProgram(3, image, marks));
    EXPECT_TRUE(ReadProgram(3, &readBack, marks));
  });

  EXPECT_EQ(port.written, Bytes({0x15, 0x00, 0x00,
                                 0x16, 0x00, 0x00, 0x08, 0x00,
                                 0x34, 0x12, 0x56, 0x00, 0xCD, 0xAB, 0xFF, 0x00,
                                 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00,
                                 0x17, 0x00, 0x00, 0x04, 0x00}));
  EXPECT_EQ(readBack.slot[0], 0x0201);
  EXPECT_EQ(readBack.slot[1], 0x0403);
  EXPECT_EQ(readBack.slot[2], 0x0605);
  EXPECT_EQ(readBack.slot[3], 0x0807);
  EXPECT_EQ(readBack.slot[4], 0x0000);
  EXPECT_TRUE(port.replies.empty());
  EXPECT_EQ(out, "* * * ");
}

struct ShapeCase {
  SlotCount n;
  uint32_t eraseBlocks;
  uint32_t writeRows, writeLast;  // full 128-slot rows, then the short row's count
  uint32_t readRows, readLast;
  const char *eraseOut, *writeOut, *readOut;
};

void PrintTo(const ShapeCase &c, std::ostream *os) { *os << "n=" << c.n; }

class LoaderShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(LoaderShape, UnitsMarksAndData) {
  const ShapeCase &c = GetParam();
  OpenLink link("");
  ScriptedBus &bus = link.bus();
  ScriptedPort &port = bus.ports[0];
  std::unique_ptr<Board> board = MakeBoard("");
  ASSERT_TRUE(SelectBoard(board.get()));
  AttachBoard(board.get(), &port);

  static ProgramImage image, readBack;
  FillPattern(&image, c.n);
  readBack = ProgramImage{};

  std::string erased = PrintedBy([&] { EXPECT_TRUE(EraseProgram(c.n, marks)); });
  std::string written = PrintedBy([&] { EXPECT_TRUE(WriteProgram(c.n, image, marks)); });
  std::string read = PrintedBy([&] { EXPECT_TRUE(ReadProgram(c.n, &readBack, marks)); });
  EXPECT_EQ(erased, c.eraseOut);
  EXPECT_EQ(written, c.writeOut);
  EXPECT_EQ(read, c.readOut);
  EXPECT_STREQ(ftDevice.ErrorText, "");

  // The commands in order, as the board read them: erase blocks from slot
  // 0, then the write rows, then the read rows, each short row last.
  using Op = BoardCommand::Op;
  std::vector<std::vector<uint32_t>> expected;
  for (uint32_t k = 0; k < c.eraseBlocks; ++k) expected.push_back({uint32_t(Op::Erase), k * 64, 0});
  auto rows = [&](Op op, uint32_t full, uint32_t last) {
    for (uint32_t r = 0; r < full; ++r) expected.push_back({uint32_t(op), r * 128, 128});
    if (last > 0) expected.push_back({uint32_t(op), full * 128, last});
  };
  rows(Op::Write, c.writeRows, c.writeLast);
  rows(Op::Read, c.readRows, c.readLast);
  std::vector<std::vector<uint32_t>> seen;
  for (const BoardCommand &cmd : board->Commands()) {
    seen.push_back({uint32_t(cmd.op), cmd.address, cmd.count});
    // Each write row's data went in a single Write.
    if (cmd.op == Op::Write) {
      EXPECT_EQ(cmd.dataPieces, 1u) << "row at " << cmd.address;
    }
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(board->Stats().strayBytes, 0u);

  // Every read is an ACK's getb, except one Read per read row.
  const uint32_t writeUnits = c.writeRows + (c.writeLast > 0);
  const uint32_t readUnits = c.readRows + (c.readLast > 0);
  EXPECT_EQ(port.readCalls, static_cast<int>(c.eraseBlocks + 2 * writeUnits + 2 * readUnits));

  // Each write row's data on the wire: the image up to the rounded end, low
  // byte first, the erased pattern past n included. The board keeps only
  // the bits a program word has, so its memory shows the rest.
  const uint32_t writeEnd = c.writeRows * 128 + c.writeLast;
  const uint32_t readEnd = c.readRows * 128 + c.readLast;
  std::vector<uint8_t> rowData;
  size_t at = 3 * c.eraseBlocks;
  for (uint32_t first = 0; first < writeEnd; first += 128) {
    at += 5;  // the row's header
    const uint32_t count = writeEnd - first < 128 ? writeEnd - first : 128;
    ASSERT_LE(at + 2 * count, port.written.size());
    rowData.insert(rowData.end(), port.written.begin() + at, port.written.begin() + at + 2 * count);
    at += 2 * count;
  }
  for (uint32_t a = 0; a < writeEnd; ++a) {
    ASSERT_EQ(rowData[2 * a] | (rowData[2 * a + 1] << 8), image.slot[a]) << "wire slot " << a;
    ASSERT_EQ(board->Memory().slot[a], image.slot[a] & ErasedSlot(a)) << "board slot " << a;
  }
  for (uint32_t a = 0; a < kImageSlots; ++a) {
    uint16_t want = a < readEnd ? board->Memory().slot[a] : 0;
    ASSERT_EQ(readBack.slot[a], want) << "read-back slot " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LoaderShape,
    testing::Values(ShapeCase{0, 0, 0, 0, 0, 0, " ", " ", " "},
                    ShapeCase{3, 1, 0, 8, 0, 4, "* ", "* ", "* "},
                    ShapeCase{300, 5, 2, 48, 2, 44, "***** ", "*** ", "*** "},
                    ShapeCase{1280, 20, 10, 0, 10, 0, "****** ", "***** ", "***** "},
                    // The whole image: last erase block 65472, last row 65408.
                    ShapeCase{65536, 1024, 512, 0, 512, 0, "********* ", "********* ",
                              "********* "}),
    [](const testing::TestParamInfo<ShapeCase> &info) {
      return "n" + std::to_string(info.param.n);
    });

// A stage that fails prints nothing more than the marks it had made; a wrong
// reply byte records no message but names the refused command on standard
// error, a failed primitive records its own and standard error says where
// and what happened.
TEST(LoaderStages, FailuresStopTheStage) {
  enum Stage { Erase, Write, Read };
  struct Case {
    const char *what;
    Stage stage;
    const char *board;  // the board's settings; its commands count from 1 in the stage
    std::function<void(ScriptedPort &)> port;  // what the board cannot do
    const char *error;
    const char *out;
    const char *err = "";
  };
  const char *kEarlier = "FT_SetTimeouts failed\n";
  auto fine = [](ScriptedPort &) {};
  const Case cases[] = {
      {"erase NAK", Erase, "nak=1", fine, kEarlier, "",
       "hexflash: the board refused the erase of block 0x0000 (answered 0x62)\n"},
      {"erase NAK, third block", Erase, "nak=3", fine, kEarlier, "**",
       "hexflash: the board refused the erase of block 0x0080 (answered 0x62)\n"},
      {"erase silent", Erase, "quiet=1", fine, "Time-out in getb\n", "",
       "hexflash: scripted:0: no reply to the erase of block 0x0000 within 5 s (the board "
       "stopped answering)\n"},
      // The vendor's two statuses of an unplugged adapter, and one of a call gone wrong.
      {"erase address refused by the adapter", Erase, "",
       [](ScriptedPort &p) { p.writeFaults[1] = {FT_IO_ERROR, 0}; }, "putw ftStatus 4", "",
       "hexflash: scripted:0: the adapter was disconnected during the erase of block 0x0000\n"},
      {"erase reply from an adapter no longer there", Erase, "",
       [](ScriptedPort &p) { p.readFaults[2] = FT_DEVICE_NOT_FOUND; }, "getb ftStatus 2", "**",
       "hexflash: scripted:0: the adapter was disconnected during the erase of block 0x0080\n"},
      {"erase command with a bad parameter", Erase, "",
       [](ScriptedPort &p) { p.writeFaults[0] = {FT_INVALID_PARAMETER, 0}; }, "putb ftStatus 6",
       "",
       "hexflash: scripted:0: the adapter failed during the erase of block 0x0000 "
       "(FT_INVALID_PARAMETER)\n"},
      {"write NAK after the second header", Write, "nak=2", fine, kEarlier, "*",
       "hexflash: the board refused the write header at 0x0080 (answered 0x62)\n"},
      {"write NAK after data", Write, "",
       [](ScriptedPort &p) {
         p.onWrite = nullptr;
         p.replies = {'a', 'b'};
       },
       kEarlier, "", "hexflash: the board refused the write row at 0x0000 (answered 0x62)\n"},
      {"write row taken short", Write, "",
       [](ScriptedPort &p) { p.writeFaults[3] = {FT_OK, 200}; }, "Write BytesWritten miss match.",
       "",
       "hexflash: scripted:0: the adapter took only 200 bytes of the write of row 0x0000 within "
       "5 s (it stopped sending to the board)\n"},
      {"write count short", Write, "", [](ScriptedPort &p) { p.writeFaults[2] = {FT_OK, 1}; },
       "putw BytesWritten miss match.", "",
       "hexflash: scripted:0: the adapter took only 1 byte of the write of row 0x0000 within 5 s "
       "(it stopped sending to the board)\n"},
      // A library that reports more than it was given: named as such, not as
      // a short count or a board that stopped.
      {"write row reported longer than asked", Write, "",
       [](ScriptedPort &p) { p.writeFaults[3] = {FT_OK, 300}; }, "Write BytesWritten miss match.",
       "",
       "hexflash: scripted:0: the adapter's library reported 300 bytes written during the write "
       "of row 0x0000, more than the 256 asked for (a fault of the D2XX library or its driver; "
       "unplug the adapter and try again)\n"},
      {"read row reported longer than asked", Read, "",
       [](ScriptedPort &p) { p.readReports[0] = 0xFFFFFFFFu; }, "Time-out in Read\n", "",
       "hexflash: scripted:0: the adapter's library reported 4294967295 bytes read during the "
       "read of row 0x0000, more than the 256 asked for (a fault of the D2XX library or its "
       "driver; unplug the adapter and try again)\n"},
      // A board refuses a read before its data; a refusal after it is scripted.
      {"read NAK after data", Read, "",
       [](ScriptedPort &p) {
         p.onWrite = nullptr;
         p.replies.assign(2 * 128, 0x5A);
         p.replies.push_back('b');
       },
       kEarlier, "", "hexflash: the board refused the read row at 0x0000 (answered 0x62)\n"},
      {"read refused before data", Read, "nak=2", fine, "Time-out in Read\n", "*",
       "hexflash: scripted:0: no reply to the read of row 0x0080 within 5 s (the board stopped "
       "answering after 1 byte)\n"},
      {"read silent on the last row", Read, "quiet=3", fine, "Time-out in Read\n", "**",
       "hexflash: scripted:0: no reply to the read of row 0x0100 within 5 s (the board stopped "
       "answering)\n"},
      {"read status", Read, "", [](ScriptedPort &p) { p.readFaults[0] = FT_IO_ERROR; },
       "Read ftStatus 4", "",
       "hexflash: scripted:0: the adapter was disconnected during the read of row 0x0000\n"},
      // The last status with a name, and the first without one.
      {"read status, the last named", Read, "",
       [](ScriptedPort &p) { p.readFaults[0] = 19; }, "Read ftStatus 19", "",
       "hexflash: scripted:0: the adapter failed during the read of row 0x0000 "
       "(FT_DEVICE_LIST_NOT_READY)\n"},
      {"read status past the names", Read, "", [](ScriptedPort &p) { p.readFaults[0] = 20; },
       "Read ftStatus 20", "",
       "hexflash: scripted:0: the adapter failed during the read of row 0x0000 (status 20)\n"},
  };
  static ProgramImage image, readBack;
  FillPattern(&image, 300);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OpenLink link(kEarlier);
    ScriptedBus &bus = link.bus();
    std::unique_ptr<Board> board = MakeBoard(c.board);
    ASSERT_TRUE(SelectBoard(board.get()));
    AttachBoard(board.get(), &bus.ports[0]);
    c.port(bus.ports[0]);
    bool ok = true;
    testing::internal::CaptureStderr();
    std::string out = PrintedBy([&] {
      if (c.stage == Erase) ok = EraseProgram(300, marks);
      if (c.stage == Write) ok = WriteProgram(300, image, marks);
      if (c.stage == Read) ok = ReadProgram(300, &readBack, marks);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(ftDevice.ErrorText, c.error);
    EXPECT_EQ(out, c.out);
  }
}

TEST(LoaderStages, RunIsOneByteAndWaitsForNothing) {
  OpenLink link("");
  ScriptedBus &bus = link.bus();
  bus.ports[0].replies = {'a'};
  RunProgram();
  EXPECT_EQ(bus.ports[0].written, Bytes({0x18}));
  EXPECT_EQ(bus.ports[0].readCalls, 0);
}
