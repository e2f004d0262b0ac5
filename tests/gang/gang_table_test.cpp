// The gang's verdict, table lines and progress, in-process: what a slot's
// run record or output must show for a PASS, and what a failed slot's line
// says for each way a run can fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gang/gang_record.h"
#include "gang/gang_report.h"
#include "gang/gang_trays.h"
#include "gang/slot_progress.h"
#include "gang/table_width.h"

namespace {

const std::string kWhole =
    R"({"stages":{"select":0.3,"erase":0.1,"write":0.2,"read":0.2,"verify":0.0},)"
    R"("failed_stage":null,"error":null,"status":1})"
    "\n";

SlotEnd ExitedWith(int status) {
  SlotEnd end;
  end.exited = true;
  end.status = status;
  return end;
}

TEST(SlotVerdict, OnlyExitOneWithAWholeRecordPasses) {
  std::string failure;
  EXPECT_TRUE(JudgeSlot(ParseSlotRecord(kWhole), ExitedWith(1), &failure));

  struct Case {
    const char *name;
    std::string record;
    int status;
    std::string failure;
  };
  const Case cases[] = {
      {"RecordSaysDoneExitZero", kWhole, 0, "exit status 0"},
      {"NoVerifyStage",
       R"({"stages":{"select":0.3,"erase":0.1,"write":0.2,"read":0.2},"failed_stage":null,)"
       R"("error":null,"status":1})"
       "\n",
       1, "exit status 1, but its run record shows no whole run"},
      {"RecordFailed",
       R"({"stages":{"select":0.3},"failed_stage":"select","error":"Found no FT device",)"
       R"("status":0})"
       "\n",
       1, "Error:Found no FT device"},
      {"TornRecordIsNoRecord", kWhole.substr(0, 40), 1,
       "exit status 1, but no run record and no whole run in its output"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    failure.clear();
    EXPECT_FALSE(JudgeSlot(ParseSlotRecord(c.record), ExitedWith(c.status), &failure));
    EXPECT_EQ(failure, c.failure);
  }
}

// --verify, --read and --start are whole with their own stages; a
// programming run's record short of them is not.
TEST(SlotVerdict, EachOperationIsWholeWithItsOwnStages) {
  const struct {
    const char *operation;
    const char *stages;
    const char *withoutTheLast;
  } whole[] = {
      {"verify", R"({"select":0.3,"read":0.2,"verify":0.0})", R"({"select":0.3,"read":0.2})"},
      {"read", R"({"select":0.3,"read":12.1})", R"({"select":0.3})"},
      {"start", R"({"select":0.3})", R"({})"},
  };
  auto record = [](const std::string &operation, const std::string &stages) {
    return R"({"operation":")" + operation + R"(","stages":)" + stages +
           R"(,"failed_stage":null,"error":null,"status":1})" + "\n";
  };
  for (const auto &w : whole) {
    SCOPED_TRACE(w.operation);
    std::string failure;
    EXPECT_TRUE(JudgeSlot(ParseSlotRecord(record(w.operation, w.stages)), ExitedWith(1), &failure))
        << failure;
    EXPECT_FALSE(JudgeSlot(ParseSlotRecord(record("program", w.stages)), ExitedWith(1), &failure));
    EXPECT_FALSE(
        JudgeSlot(ParseSlotRecord(record(w.operation, w.withoutTheLast)), ExitedWith(1), &failure));
  }
}

// A record that contradicts itself (a HEXFLASH_TOOL stand-in can write one):
// status 1 and every stage, but an error or a failed stage, is no PASS.
TEST(SlotVerdict, ARecordThatContradictsItselfFails) {
  const std::string stages = R"("stages":{"select":0.3,"erase":0.1,"write":0.2,"read":0.2,"verify":0.0})";
  for (const std::string &says : {std::string(R"("failed_stage":null,"error":"Time-out in getb")"),
                                  std::string(R"("failed_stage":"write","error":null)")}) {
    SCOPED_TRACE(says);
    std::string failure;
    EXPECT_FALSE(JudgeSlot(ParseSlotRecord("{" + stages + "," + says + R"(,"status":1})" + "\n"),
                           ExitedWith(1), &failure));
  }
}

// Without a record (a stand-in tool) the output must show every stage,
// through "Run new program!", in order and with no error line.
TEST(SlotVerdict, WithoutARecordTheOutputMustShowTheWholeSequence) {
  SlotEnd end = ExitedWith(1);
  end.entered = {"file", "select", "erase", "write", "read", "verify", "run"};
  std::string failure;
  EXPECT_TRUE(JudgeSlot(SlotRecord(), end, &failure));
  end.entered.pop_back();
  EXPECT_FALSE(JudgeSlot(SlotRecord(), end, &failure));
  end.entered.push_back("run");
  end.output = "Open target device:ID 255 Error:Time-out in getb\n";
  EXPECT_FALSE(JudgeSlot(SlotRecord(), end, &failure));
  EXPECT_EQ(failure, "Error:Time-out in getb");
}

SlotView Failed(const std::string &failure) {
  SlotView view;
  view.number = 3;
  view.port = "/dev/ttyUSB2";
  view.state = SlotState::kFailed;
  view.seconds = 5.25;
  view.failure = failure;
  return view;
}

// Every kind of failure a slot's line can carry: the error line (or how the
// run ended) and its cause in brackets, the first line of the record's
// detail or, without one, the output's last diagnostic; a stop, a signal,
// and the exit statuses.
TEST(SlotTable, EveryFailureKind) {
  struct Case {
    const char *name;
    std::string record;
    SlotEnd end;
    std::string line;
  };
  auto exited = [](int status, const std::string &output) {
    SlotEnd end = ExitedWith(status);
    end.output = output;
    return end;
  };
  SlotEnd stopped = ExitedWith(0);
  stopped.stopped = true;
  SlotEnd signalled;
  signalled.how = "ended by signal 9";
  const SlotEnd noRecord = exited(0, "Reading program memory Error: Time-out in Read\n"
                                     "hexflash: /dev/ttyUSB2: the board stopped answering\n");
  const std::string kRead = "Reading program memory Error: Time-out in Read\n";
  const Case cases[] = {
      {"SaysEnough",
       R"({"failed_stage":"verify","error":"code miss match in address 0005","detail":[],"status":0})"
       "\n",
       exited(0, "Verifying program code \nError:code miss match in address 0005\n"),
       "Error:code miss match in address 0005"},
      {"PrimitiveWithDetail",
       R"({"failed_stage":"read","error":"Time-out in Read","detail":["/dev/ttyUSB2: no reply"],"status":0})"
       "\n",
       exited(0, kRead), "Error: Time-out in Read [/dev/ttyUSB2: no reply]"},
      // The line's last "Error:" is the run's: the earlier one is text before it.
      {"TwoOnOneLine",
       R"({"failed_stage":"read","error":"Time-out in Read","detail":["/dev/ttyUSB2: no reply"],"status":0})"
       "\n",
       exited(0, "Reading program memory Error:1 Error: Time-out in Read\n"),
       "Error: Time-out in Read [/dev/ttyUSB2: no reply]"},
      {"PrimitiveWithEmptyDetail",
       R"({"failed_stage":"write","error":"getb ftStatus 4","detail":[],"status":0})"
       "\n",
       exited(0, "Writing new program Error: getb ftStatus 4\n"), "Error: getb ftStatus 4"},
      {"WithoutDetailTheOutputsLastDiagnostic",
       R"({"failed_stage":"select","error":"Time-out in getb","status":0})"
       "\n",
       exited(0, "hexflash: a warning first\nOpen target device:ID 255 Error:Time-out in getb\n\n"
                 "hexflash: a board cut off\n"),
       "Error:Time-out in getb [a board cut off]"},
      {"NoSuchPort",
       R"({"failed_stage":"select","error":"FT_Open failed","detail":["/dev/pts/99: no such port"],"status":0})"
       "\n",
       exited(0, "Open target device:ID 255 \nhexflash: /dev/pts/99: no such port\nError:FT_Open failed\n"),
       "Error:FT_Open failed [/dev/pts/99: no such port]"},
      {"TheFirstDetailLine",
       R"({"failed_stage":"verify","error":"code miss match in address 0005","detail":["f: 2 bytes lost","v"],"status":0})"
       "\n",
       exited(0, "Verifying program code \nError:code miss match in address 0005\n"),
       "Error:code miss match in address 0005 [f: 2 bytes lost]"},
      {"CauseSameAsTheError", R"({"failed_stage":"file","error":"x","detail":["x"],"status":0})" "\n",
       exited(0, "Error:x\n"), "Error:x"},
      {"EmptyError",
       R"({"failed_stage":"write","error":"","detail":["/dev/ttyUSB2: NAK"],"status":0})"
       "\n",
       exited(0, "Writing new program Error: \n"), "Error:  [/dev/ttyUSB2: NAK]"},
      {"NoRecordPrimitive", "", noRecord,
       "Error: Time-out in Read [/dev/ttyUSB2: the board stopped answering]"},
      {"Stopped", R"({"error":"interrupted","status":0})" "\n", stopped, "interrupted"},
      {"Signalled", "", signalled, "ended by signal 9"},
      {"SignalledWithAStageInItsRecord", R"({"failed_stage":"erase","error":null,"status":0})" "\n",
       signalled, "ended by signal 9 in erase"},
      {"SignalledAfterADiagnostic", "",
       [] {
         SlotEnd end;
         end.how = "ended by signal 9";
         end.output = "hexflash: /dev/ttyUSB2: slow\n";
         return end;
       }(),
       "ended by signal 9 [/dev/ttyUSB2: slow]"},
      {"ExitStatus", "", exited(127, "hexflash-gang: cannot run x\n"), "exit status 127"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string failure;
    ASSERT_FALSE(JudgeSlot(ParseSlotRecord(c.record), c.end, &failure));
    EXPECT_EQ(ResultLine(Failed(failure)), "slot 3 /dev/ttyUSB2 FAIL 5.25 " + c.line);
  }
}

// A stage label split across two reads still enters its stage once.
TEST(SlotProgressFeed, ALabelSplitAcrossTwoReadsEntersItsStage) {
  SlotProgress progress;
  std::vector<std::string> entered;
  const std::string text = "OK\nWriting new pro";
  FeedProgress(&progress, text.data(), text.size(), &entered);
  EXPECT_TRUE(entered.empty());
  const std::string more = "gram ***";
  FeedProgress(&progress, more.data(), more.size(), &entered);
  EXPECT_EQ(entered, std::vector<std::string>{"write"});
  EXPECT_EQ(progress.stage, "write");
  EXPECT_EQ(progress.marks, 3);
}

// The running totals after a tray: the yield is PASS of all boards so far,
// rounded to one decimal (2 of 3 is 66.7, not 66.6, 66 or 67).
TEST(TrayTotalsLine, TheYieldOfAllBoardsToOneDecimalRounded) {
  const struct {
    TrayTotals totals;
    const char *line;
  } cases[] = {
      {{1, 3, 2, 1}, "trays 1, boards 3: 2 PASS, 1 FAIL, yield 66.7%"},
      {{2, 6, 1, 5}, "trays 2, boards 6: 1 PASS, 5 FAIL, yield 16.7%"},
      {{3, 8, 7, 1}, "trays 3, boards 8: 7 PASS, 1 FAIL, yield 87.5%"},
      {{2, 4, 4, 0}, "trays 2, boards 4: 4 PASS, 0 FAIL, yield 100.0%"},
      {{1, 2, 0, 2}, "trays 1, boards 2: 0 PASS, 2 FAIL, yield 0.0%"},
      // Rounding never makes a tray with a failure look perfect, nor one
      // board passed look like none.
      {{1, 2000, 1999, 1}, "trays 1, boards 2000: 1999 PASS, 1 FAIL, yield 99.9%"},
      {{1, 3000, 1, 2999}, "trays 1, boards 3000: 1 PASS, 2999 FAIL, yield 0.1%"},
  };
  for (const auto &c : cases) EXPECT_EQ(TotalsLine(c.totals), c.line);
}

// A pty's last part says nothing alone; two ports with one last part get
// as many parts as tell them apart; a serial number has no parts.
TEST(TableWidth, ShortPortsStillTellTheSlotsApart) {
  EXPECT_EQ(ShortPorts({"/dev/pts/12", "/dev/pts/3", "/dev/serial/by-id/usb-FTDI_X-if00-port0",
                        "/a/b/ttyUSB0", "/a/c/ttyUSB0", "/x/0/1", "/y/0/1", "A10K2XYZ"}),
            (std::vector<std::string>{"pts/12", "pts/3", "usb-FTDI_X-if00-port0", "b/ttyUSB0",
                                      "c/ttyUSB0", "x/0/1", "y/0/1", "A10K2XYZ"}));
}

TEST(TableWidth, WrapsAtWordsAndBreaksOnlyAWordWiderThanALine) {
  EXPECT_EQ(WrapAtWords("total 8 slots: 6 PASS, 2 FAIL", 14, 2),
            (std::vector<std::string>{"total 8 slots:", "  6 PASS, 2", "  FAIL"}));
  EXPECT_EQ(WrapAtWords("ab abcdefghij", 6, 0),
            (std::vector<std::string>{"ab", "abcdef", "ghij"}));
  EXPECT_EQ(WrapAtWords("fits", 10, 4), std::vector<std::string>{"fits"});
}

// At 80 columns: no line over 79, the long ports shortened (in the reason
// too), each reason whole on indented lines below its row; unknown width
// (not a terminal): the rows as they always were.
TEST(TableWidth, TheTableFitsAndKeepsEveryReason) {
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2XY";
  std::vector<SlotView> slots(3);
  for (int k = 0; k < 3; ++k) {
    slots[k].number = k + 1;
    slots[k].port = byId + std::to_string(k) + "-if00-port0";
    slots[k].state = SlotState::kPassed;
    slots[k].seconds = 17.04;
  }
  slots[1].state = SlotState::kFailed;
  slots[1].failure = "Error:Time-out in getb [" + slots[1].port +
                     ": no answer to the greeting for ID 255 within 5 s (is the board powered and "
                     "in its loader? is the baud rate right: --baud/HEXFLASH_BAUD?)]";
  const std::vector<std::string> lines = TableLines(slots, 80);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "slot 1 usb-FTDI_FT232R_USB_UART_A10K2XY0-if00-port0 PASS 17.04");
  EXPECT_EQ(lines[1], "slot 2 usb-FTDI_FT232R_USB_UART_A10K2XY1-if00-port0 FAIL 17.04");
  EXPECT_EQ(lines[2],
            "    Error:Time-out in getb [usb-FTDI_FT232R_USB_UART_A10K2XY1-if00-port0: no");
  EXPECT_EQ(lines[3],
            "    answer to the greeting for ID 255 within 5 s (is the board powered and in");
  EXPECT_EQ(lines[4], "    its loader? is the baud rate right: --baud/HEXFLASH_BAUD?)]");
  EXPECT_EQ(lines[5], "slot 3 usb-FTDI_FT232R_USB_UART_A10K2XY2-if00-port0 PASS 17.04");
  for (const std::string &line : lines) EXPECT_LE(line.size(), 79u) << line;

  const std::vector<std::string> plain = TableLines(slots, 0);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[1], ResultLine(slots[1]));

  // Too narrow even for the short port: the port gives way from its head.
  const std::vector<std::string> narrow = TableLines(slots, 30);
  EXPECT_EQ(narrow[0], "slot 1 ..f00-port0 PASS 17.04");
  for (const std::string &line : narrow) EXPECT_LE(line.size(), 29u) << line;
}

// The live view: every port in one form, shortened for all once one line
// needs it, then cut from its head as far as the longest line needs, so
// every slot's stage and time, or verdict, show; only a reason is cut.
TEST(TableWidth, TheLiveViewKeepsStagesAndVerdictsAndOneFormOfPort) {
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2X0";
  std::vector<SlotView> slots(4);
  for (int k = 0; k < 4; ++k) {
    slots[k].number = k + 1;
    slots[k].port = byId + std::to_string(k + 1) + "-if00-port0";
  }
  slots[0].state = SlotState::kRunning;
  slots[0].progress.stage = "write";
  slots[0].progress.marks = 4;
  slots[0].seconds = 1.5;
  slots[1].state = SlotState::kPassed;
  slots[1].seconds = 2;
  slots[2].state = SlotState::kFailed;
  slots[2].seconds = 0.5;
  slots[2].failure = "Error:FT_Open failed [" + slots[2].port + ": no such port]";
  slots[3].port = "/dev/ttyUSB0";  // waiting

  bool shortened = false;
  EXPECT_EQ(LiveLines(slots, 40, &shortened),
            (std::vector<std::string>{"slot 1 ..1-if00-port0 write **** 1.50 s",
                                      "slot 2 ..2-if00-port0 PASS 2.00",
                                      "slot 3 ..3-if00-port0 FAIL 0.50 Error:F",
                                      "slot 4 ttyUSB0 waiting"}));
  EXPECT_TRUE(shortened);
  // Wide enough for the short names: the reason names the port as its row.
  shortened = false;
  const std::vector<std::string> eighty = LiveLines(slots, 80, &shortened);
  EXPECT_EQ(eighty[0], "slot 1 usb-FTDI_FT232R_USB_UART_A10K2X01-if00-port0 write **** 1.50 s");
  EXPECT_EQ(eighty[2], std::string("slot 3 usb-FTDI_FT232R_USB_UART_A10K2X03-if00-port0 FAIL 0.50 "
                        "Error:FT_Open failed [usb-FTDI_FT232R_USB_UART_A10K2X03-if00-port0: no "
                        "such port]")
                           .substr(0, 79));
  EXPECT_EQ(eighty[3], "slot 4 ttyUSB0 waiting");
  // Once shortened, the view stays so until the caller clears it (a new size).
  const std::vector<SlotView> fits = {slots[3]};
  EXPECT_EQ(LiveLines(fits, 80, &shortened)[0], "slot 4 ttyUSB0 waiting");
  shortened = false;
  EXPECT_EQ(LiveLines(fits, 80, &shortened)[0], "slot 4 /dev/ttyUSB0 waiting");
  EXPECT_EQ(LiveLines(slots, 200, &shortened)[2], ResultLine(slots[2]).substr(0, 199));
  EXPECT_FALSE(shortened);
  EXPECT_EQ(LiveLines(slots, 0, &shortened)[0], StatusLine(slots[0]));
}

// Lines for the terminal: each wrapped at words on its own; a question
// keeps the space its answer is typed after.
TEST(TableWidth, FittedLinesWrapEachOnItsOwn) {
  EXPECT_EQ(FitLines("hexflash-gang: 2 slots, output in /tmp/gang-20261219-081500\nshort\n", 30),
            "hexflash-gang: 2 slots,\n    output in\n    /tmp/gang-20261219-081500\nshort\n");
  EXPECT_EQ(FitLines("tray 1 done: Enter for the next tray, q to stop: ", 30),
            "tray 1 done: Enter for the\n    next tray, q to stop: ");
  EXPECT_EQ(FitLines("fits: ", 30), "fits: ");
  EXPECT_EQ(FitLines("a long line at no width\n", 0), "a long line at no width\n");
}

}  // namespace
