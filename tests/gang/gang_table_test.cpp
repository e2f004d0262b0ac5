// The gang's verdict, table lines and progress, in-process: what a slot's
// run record or output must show for a PASS, and what a failed slot's line
// says for each way a run can fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gang/gang_record.h"
#include "gang/gang_report.h"
#include "gang/slot_progress.h"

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

// Every kind of failure a slot's line can carry: an error line that says
// enough, one that only names a primitive (with the run's first diagnostic
// in brackets, from the record's detail or, without one, from the output),
// a stop, a signal, and the exit statuses.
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
      {"PrimitiveWithoutDetailTakesTheOutput",
       R"({"failed_stage":"select","error":"Time-out in getb","status":0})"
       "\n",
       exited(0, "Open target device:ID 255 Error:Time-out in getb\n\nhexflash: a board cut off\n"),
       "Error:Time-out in getb [a board cut off]"},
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
      {"ExitStatus", "", exited(127, "hexflash-gang: cannot run x\n"), "exit status 127"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string failure;
    ASSERT_FALSE(JudgeSlot(ParseSlotRecord(c.record), c.end, &failure));
    EXPECT_EQ(ResultLine(Failed(failure)), "slot 3 /dev/ttyUSB2 FAIL 5.25 " + c.line);
  }
}

TEST(SlotTable, PrimitiveOnlyErrors) {
  for (const char *text : {"", " ", "Time-out in getb", "getb ftStatus 4", "Read ftStatus 4",
                           "putb BytesWritten miss match.", "Time-out in Read"}) {
    EXPECT_TRUE(OnlyNamesAPrimitive(text)) << text;
  }
  for (const char *text : {"Found no FT device", "Failed: There is no ID 255 device",
                           "code miss match in address 0005", "FT_Open failed", "interrupted"}) {
    EXPECT_FALSE(OnlyNamesAPrimitive(text)) << text;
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

}  // namespace
