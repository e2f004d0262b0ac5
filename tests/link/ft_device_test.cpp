/*
 * Makes the link object's byte, word and block calls over a scripted one-port adapter and checks
 * the result, the stored status, ErrorText and the bytes sent or received. A table pairs five
 * operations with three outcomes: each row scripts the port, makes one call and compares. The
 * remaining tests cover byte order, a partial read, message truncation and closing. The tests
 * share the global ftDevice, so the fixture opens it on a new bus and seeds ErrorText before each
 * one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/ft_device.h"
#include "tests/support/scripted_adapter.h"

namespace {

class FtDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opened directly and not through ftDevice.Open, so no greeting reaches the port: call counts
    // start at zero, and fault index 0 is the first transfer the test itself makes.
    ASSERT_EQ(FT_Open(0, &ftDevice.ftHandle), FT_OK);
    // A known text shows whether a call recorded a message; success must leave it as it is, not
    // clear it.
    ftDevice.SetError("%s", "earlier");
  }
  ScriptedPort &Port() { return Bus().ports[0]; }
  ScopedScriptedBus scope_{1};
};

enum class Op { Putb, Putw, Write, Getb, Read };
// Status4 is a failed FT_IO_ERROR, the 4 in the expected messages. ShortCount is a good status
// with too few bytes, which only the count gives away.
enum class Fault { None, Status4, ShortCount };

struct PrimitiveCase {
  const char *name;
  Op op;
  Fault fault;
  bool ok;
  const char *error;  // ErrorText afterwards ("earlier" when nothing was recorded)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PrimitiveCase; failures then show the row's name.
void PrintTo(const PrimitiveCase &c, std::ostream *os) { *os << c.name; }

const uint8_t kBlock[5] = {0x10, 0x20, 0x30, 0x40, 0x50};

// putw(0xA55A) must go out as 5A A5; the block as it is; the reads ask for
// one byte (getb) or five (Read).
std::vector<uint8_t> ExpectedOnWire(Op op) {
  switch (op) {
    case Op::Putb: return {0x7E};
    case Op::Putw: return {0x5A, 0xA5};
    case Op::Write: return std::vector<uint8_t>(kBlock, kBlock + 5);
    default: return {};
  }
}

// The reads store through in, which must have room for five bytes; the writes ignore it.
bool RunPrimitive(Op op, uint8_t *in) {
  switch (op) {
    case Op::Putb: return ftDevice.putb(0x7E);
    case Op::Putw: return ftDevice.putw(0xA55A);
    case Op::Write: return ftDevice.Write(kBlock, 5);
    case Op::Getb: return ftDevice.getb(in);
    case Op::Read: return ftDevice.Read(in, 5);
  }
  return false;
}

bool IsRead(Op op) { return op == Op::Getb || op == Op::Read; }

class PrimitiveTable : public FtDeviceTest, public ::testing::WithParamInterface<PrimitiveCase> {};

TEST_P(PrimitiveTable, OneAdapterCallAndTheRecordedMessage) {
  const PrimitiveCase &c = GetParam();
  ScriptedPort &port = Port();
  const std::vector<uint8_t> reply = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
  const size_t wanted = c.op == Op::Getb ? 1 : 5;
  if (IsRead(c.op)) {
    if (c.fault == Fault::Status4) port.readFaults[0] = FT_IO_ERROR;
    // A short read: nothing for getb, two of five for Read.
    size_t offered = c.fault == Fault::ShortCount ? (c.op == Op::Getb ? 0 : 2) : reply.size();
    // Without a short count all five bytes are queued even for getb, which must take C1 alone. A
    // short Read finds just C1 C2.
    port.replies.assign(reply.begin(), reply.begin() + offered);
  } else if (c.fault == Fault::Status4) {
    port.writeFaults[0] = {FT_IO_ERROR, 0};
  } else if (c.fault == Fault::ShortCount) {
    // One byte fewer than asked, under FT_OK: 0 of 1 for putb, 1 of 2 for putw, 4 of 5 for Write.
    port.writeFaults[0] = {FT_OK, static_cast<DWORD>(ExpectedOnWire(c.op).size() - 1)};
  }
  // Nothing in the tool reads TimedOut, BytesRead or BytesWritten, but they are
  // the link object's published state: the count each call reported, and the
  // time-out flag as getb and Read leave it. So they are checked with the result.
  // Opposite of what a read must leave behind, to see that it was set.
  ftDevice.TimedOut = c.fault == Fault::ShortCount ? 0 : 1;

  // The filler differs from the reply bytes and from zero, so an untouched buffer shows.
  uint8_t in[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(RunPrimitive(c.op, in), c.ok);
  EXPECT_STREQ(ftDevice.ErrorText, c.error);
  EXPECT_EQ(ftDevice.ftStatus, c.fault == Fault::Status4 ? FT_IO_ERROR : FT_OK);

  if (IsRead(c.op)) {
    // One call even after a fault: the primitives do not retry.
    EXPECT_EQ(port.readCalls, 1);
    EXPECT_EQ(port.writeCalls, 0);
    if (c.fault == Fault::None) {
      EXPECT_EQ(ftDevice.BytesRead, wanted);
      EXPECT_EQ(std::vector<uint8_t>(in, in + wanted),
                std::vector<uint8_t>(reply.begin(), reply.begin() + wanted));
      EXPECT_EQ(ftDevice.TimedOut, 0u);
    } else if (c.fault == Fault::ShortCount) {
      EXPECT_EQ(ftDevice.TimedOut, 1u);
    } else {
      // A failed status clears TimedOut in getb and leaves it alone in Read.
      EXPECT_EQ(ftDevice.TimedOut, c.op == Op::Getb ? 0u : 1u);
    }
    // A failed getb must store 0 over the 0xEE filler. Read is not held to this.
    if (c.op == Op::Getb && c.fault != Fault::None) {
      EXPECT_EQ(in[0], 0);
    }
  } else {
    EXPECT_EQ(port.writeCalls, 1);
    EXPECT_EQ(port.readCalls, 0);
    std::vector<uint8_t> sent = ExpectedOnWire(c.op);
    if (c.fault == Fault::None) {
      EXPECT_EQ(port.written, sent);
      EXPECT_EQ(ftDevice.BytesWritten, sent.size());
    } else if (c.fault == Fault::ShortCount) {
      // The adapter's count is kept although the call fails, for example 4 after a short Write.
      EXPECT_EQ(ftDevice.BytesWritten, sent.size() - 1);
    }
  }
}

// A short write is reported as a count mismatch, a short read as a time-out whose text ends in a
// newline.
const PrimitiveCase kPrimitiveCases[] = {
    {"putb_ok", Op::Putb, Fault::None, true, "earlier"},
    {"putb_status", Op::Putb, Fault::Status4, false, "putb ftStatus 4"},
    {"putb_short", Op::Putb, Fault::ShortCount, false, "putb BytesWritten miss match."},
    {"putw_ok", Op::Putw, Fault::None, true, "earlier"},
    {"putw_status", Op::Putw, Fault::Status4, false, "putw ftStatus 4"},
    {"putw_short", Op::Putw, Fault::ShortCount, false, "putw BytesWritten miss match."},
    {"Write_ok", Op::Write, Fault::None, true, "earlier"},
    {"Write_status", Op::Write, Fault::Status4, false, "Write ftStatus 4"},
    {"Write_short", Op::Write, Fault::ShortCount, false, "Write BytesWritten miss match."},
    {"getb_ok", Op::Getb, Fault::None, true, "earlier"},
    {"getb_status", Op::Getb, Fault::Status4, false, "getb ftStatus 4"},
    {"getb_timeout", Op::Getb, Fault::ShortCount, false, "Time-out in getb\n"},
    {"Read_ok", Op::Read, Fault::None, true, "earlier"},
    {"Read_status", Op::Read, Fault::Status4, false, "Read ftStatus 4"},
    {"Read_short", Op::Read, Fault::ShortCount, false, "Time-out in Read\n"},
};

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Primitives, PrimitiveTable, ::testing::ValuesIn(kPrimitiveCases),
                         [](const ::testing::TestParamInfo<PrimitiveCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(FtDeviceTest, WordsAndBlocksGoLowByteFirst) {
  // 300 is 0x012C, so 2C goes out before 01. Write does no swapping: its caller lays out the
  // bytes.
  ASSERT_TRUE(ftDevice.putw(300));
  // Two image slots, 0x1234 and 0x00AB, as the loader sends them.
  const uint8_t slots[4] = {0x34, 0x12, 0xAB, 0x00};
  ASSERT_TRUE(ftDevice.Write(slots, 4));
  EXPECT_EQ(Port().written, (std::vector<uint8_t>{0x2C, 0x01, 0x34, 0x12, 0xAB, 0x00}));
}

TEST_F(FtDeviceTest, ReadOf256ThatGets200TimesOut) {
  Port().replies.assign(200, 0x55);
  std::vector<uint8_t> buffer(256);
  EXPECT_FALSE(ftDevice.Read(buffer.data(), 256));
  EXPECT_EQ(ftDevice.BytesRead, 200u);
  EXPECT_EQ(ftDevice.TimedOut, 1u);
  EXPECT_STREQ(ftDevice.ErrorText, "Time-out in Read\n");
}

TEST_F(FtDeviceTest, SetErrorStaysInsideItsBuffer) {
  // Longer than the buffer: the text is cut to 255 characters plus the terminator, and " tail" is
  // lost.
  std::string longText(400, 'x');
  ftDevice.SetError("%s tail", longText.c_str());
  EXPECT_EQ(std::strlen(ftDevice.ErrorText), sizeof ftDevice.ErrorText - 1);
  EXPECT_EQ(std::string(ftDevice.ErrorText), longText.substr(0, 255));
  // A shorter message must replace the long one whole, with no x left behind it.
  ftDevice.SetError("return value %d", 5);
  EXPECT_STREQ(ftDevice.ErrorText, "return value 5");
}

TEST_F(FtDeviceTest, CloseReleasesTheHandleOnce) {
  ftDevice.Close();
  EXPECT_EQ(ftDevice.ftHandle, nullptr);
  EXPECT_EQ(Bus().openHandles, 0);
  EXPECT_EQ(Bus().events, (std::vector<std::string>{"open 0", "close 0"}));
}

}  // namespace
