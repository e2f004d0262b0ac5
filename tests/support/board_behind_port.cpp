/*
 * Turns a settings string into a simulated board and lets it answer a scripted port's writes
 * synchronously, with no thread or process between them.
 */
#include "tests/support/board_behind_port.h"

#include <gtest/gtest.h>

#include <vector>

std::unique_ptr<Board> MakeBoard(const std::string &settings) {
  BoardConfig config;
  std::string why;
  // Bad settings fail the test here without ending it, so a board is still returned.
  EXPECT_TRUE(ParseBoardConfig(settings, &config, &why)) << settings << ": " << why;
  return std::unique_ptr<Board>(new Board(config));
}

void AttachBoard(Board *board, ScriptedPort *port) {
  port->onWrite = [board](ScriptedPort &p, const uint8_t *data, size_t size) {
    std::vector<uint8_t> replies;
    board->Receive(data, size, &replies);
    // Appended, so replies still unread keep their place ahead.
    p.replies.insert(p.replies.end(), replies.begin(), replies.end());
  };
}

bool SelectBoard(Board *board) {
  const uint8_t greeting[2] = {0xFF, 0x1E};
  std::vector<uint8_t> reply;
  board->Receive(greeting, sizeof greeting, &reply);
  return reply == std::vector<uint8_t>{0x1E};
}
