// The simulator's pty server in-process, the test on the tool's side of the
// pseudo-terminal: at a paced rate a reply comes in a few bursts, never a
// byte before the line could have carried it, and whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_host_posix.h"

namespace {

constexpr uint32_t kBaud = 115200;
constexpr size_t kRowBytes = 256;

TEST(PtyServer, APacedReplyComesInBurstsNeverEarlyAndWhole) {
  std::vector<PtyLink> links(1);
  std::string why;
  ASSERT_TRUE(OpenPtyLink(BoardConfig(), &links[0], &why)) << why;
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  const int tool = open(links[0].path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(tool, 0);

  PtyServer server(&links, kBaud);
  const SimClock::time_point until = SimClock::now() + std::chrono::seconds(5);
  std::thread serving([&] { server.ServeUntil(wake[0], &until); });

  // Selection, then a read of 128 slots from 0: the erased pattern and 'a'.
  const uint8_t greeting[] = {255, 0x1E};
  ASSERT_EQ(write(tool, greeting, sizeof greeting), 2);
  std::vector<uint8_t> got;
  const SimClock::time_point giveUp = SimClock::now() + std::chrono::seconds(4);
  while (got.empty() && SimClock::now() < giveUp) {
    pollfd p = {tool, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    uint8_t b = 0;
    if (read(tool, &b, 1) == 1) got.push_back(b);
  }
  ASSERT_EQ(got, std::vector<uint8_t>{0x1E});

  const uint8_t command[] = {0x17, 0, 0, kRowBytes / 2, 0};
  const SimClock::time_point sent = SimClock::now();  // the server reads it later still
  ASSERT_EQ(write(tool, command, sizeof command), 5);
  std::vector<uint8_t> reply;
  int pieces = 0;
  bool early = false;
  const auto byteTime = std::chrono::nanoseconds(10000000000LL / kBaud);
  while (reply.size() < kRowBytes + 1 && SimClock::now() < giveUp) {
    pollfd p = {tool, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    uint8_t buffer[512];
    const ssize_t n = read(tool, buffer, sizeof buffer);
    if (n <= 0) continue;
    ++pieces;
    reply.insert(reply.end(), buffer, buffer + n);
    // The command's 5 bytes, then every byte of the reply so far.
    if (SimClock::now() < sent + byteTime * (5 + reply.size())) early = true;
  }
  EXPECT_EQ(write(wake[1], "x", 1), 1);
  serving.join();

  std::vector<uint8_t> erasedRow;
  for (size_t i = 0; i < kRowBytes / 4; ++i) {
    for (uint8_t b : {0xFF, 0xFF, 0xFF, 0x00}) erasedRow.push_back(b);
  }
  erasedRow.push_back('a');
  EXPECT_EQ(reply, erasedRow);
  EXPECT_FALSE(early) << "bytes came before the line could have carried them";
  // 257 bytes at 115200 take 22 ms; bursts of 2 ms are about a dozen pieces,
  // one byte at a time would be 257.
  EXPECT_LE(pieces, 40);
  EXPECT_GE(pieces, 2) << "the reply was not paced at all";
  close(tool);
  close(wake[0]);
  close(wake[1]);
  HangUpPtyLink(&links[0]);
}

}  // namespace
