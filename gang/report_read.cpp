#include "gang/report_read.h"

// No exceptions here either: a would-be throw inside the JSON library aborts.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "gang/report_time.h"
#include "gang/run_stages.h"

namespace {

using Json = nlohmann::json;

// The keys the report reads, as bits, to know which a record held.
enum Key : unsigned {
  kTime = 1u << 0,
  kVersion = 1u << 1,
  kStatus = 1u << 2,
  kFailedStage = 1u << 3,
  kError = 1u << 4,
  kStages = 1u << 5,
  kGangRun = 1u << 6,
  kSlot = 1u << 7,
};

// The top-level keys the report takes a value of; the rest pass by.
enum class Field { kNone, kTime, kVersion, kStatus, kFailedStage, kError, kStages, kDetail, kHost,
                   kPort, kOperation, kSlot, kGangRun, kGangSlots, kNumber };

// Asked once per key rather than once per value: most keys of a record are
// not the report's.
Field FieldOf(const std::string &key) {
  static const struct {
    std::string_view name;
    Field field;
  } fields[] = {{"time", Field::kTime},           {"version", Field::kVersion},
                {"status", Field::kStatus},       {"failed_stage", Field::kFailedStage},
                {"error", Field::kError},         {"stages", Field::kStages},
                {"detail", Field::kDetail},       {"host", Field::kHost},
                {"port", Field::kPort},           {"operation", Field::kOperation},
                {"slot", Field::kSlot},           {"gang_run", Field::kGangRun},
                {"gang_slots", Field::kGangSlots}, {"number", Field::kNumber}};
  for (const auto &f : fields) {
    if (key.size() == f.name.size() && std::string_view(key) == f.name) return f.field;
  }
  return Field::kNone;
}

// The stages a record's "stages" object named, as bits.
unsigned StageBit(const std::string &name) {
  static const char *const names[] = {"select", "erase", "write", "read", "verify", "run"};
  for (unsigned k = 0; k < 6; ++k) {
    if (name == names[k]) return 1u << k;
  }
  return 0;
}

// The stages a completed run of the operation went through, as bits.
unsigned WholeStages(const std::string &operation) {
  unsigned bits = 0;
  for (const char *stage : WholeSequence(operation)) bits |= StageBit(stage);
  return bits;
}

std::string Capped(const std::string &text) {
  return text.size() <= kReportTextLimit ? text : text.substr(0, kReportTextLimit);
}

// Takes the record's top-level values as the parser meets them; anything
// nested deeper than the stages' seconds and the detail's lines is passed
// over. A value of the wrong type for its key makes the line no record.
class RecordSax : public nlohmann::json_sax<Json> {
 public:
  explicit RecordSax(ReportRecord *record) : record_(record) {}

  bool null() override { return Value(kNull); }
  bool boolean(bool) override { return Value(kBoolean); }
  bool number_integer(number_integer_t value) override {
    integer_ = value;
    unsigned_ = value >= 0 ? static_cast<uint64_t>(value) : 0;
    return Value(value >= 0 ? kUnsigned : kInteger);
  }
  bool number_unsigned(number_unsigned_t value) override {
    unsigned_ = value;
    integer_ = value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
    return Value(kUnsigned);
  }
  bool number_float(number_float_t value, const string_t &) override {
    float_ = value;
    return Value(kFloat);
  }
  bool string(string_t &value) override {
    string_ = &value;
    return Value(kString);
  }
  bool binary(binary_t &) override { return Value(kBoolean); }
  bool start_object(std::size_t) override {
    ++depth_;
    if (depth_ == 1) return true;
    if (depth_ == 2 && field_ == Field::kStages) {
      seen_ |= kStages;
      inStages_ = true;
      return true;
    }
    if (depth_ == 2) {
      return Bad(field_ == Field::kTime || field_ == Field::kStatus || field_ == Field::kError);
    }
    return true;
  }
  bool end_object() override {
    if (depth_ == 2) inStages_ = false;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    if (depth_ == 1) top_ = false;
    if (depth_ == 2 && field_ == Field::kDetail) inDetail_ = true;
    return true;
  }
  bool end_array() override {
    if (depth_ == 2) inDetail_ = false;
    --depth_;
    return true;
  }
  bool key(string_t &value) override {
    if (depth_ == 1) field_ = FieldOf(value);
    if (depth_ == 2 && inStages_) stage_ = StageBit(value);
    return true;
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    return false;
  }

  bool wrongType() const { return wrongType_; }
  bool isObject() const { return top_; }
  unsigned seen() const { return seen_; }
  unsigned stages() const { return stages_; }
  bool statusNull() const { return statusNull_; }
  int64_t status() const { return status_; }
  const std::string &version() const { return version_; }

 private:
  enum Type { kNull, kBoolean, kInteger, kUnsigned, kFloat, kString };

  // A wrong type is remembered, and the parse goes on: the line is still
  // told apart as JSON or not.
  bool Bad(bool wrong) {
    wrongType_ = wrongType_ || wrong;
    return true;
  }

  bool Value(Type type) {
    if (depth_ == 0) {
      top_ = false;
      return true;
    }
    if (depth_ == 2 && inStages_) {
      if (type == kFloat || type == kUnsigned) {
        stages_ |= stage_;
        record_->timed = true;
        record_->seconds += type == kFloat ? float_ : static_cast<double>(integer_);
      }
      return true;
    }
    if (depth_ == 2 && inDetail_) {
      if (type == kString && string_->find("was disconnected") != std::string::npos) {
        record_->unplugged = true;
      }
      return true;
    }
    if (depth_ != 1 || field_ == Field::kNone) return true;
    if (field_ == Field::kTime) {
      seen_ |= kTime;
      bool dateOnly = false;
      return Bad(type != kString || !ParseReportTime(*string_, &record_->time, &dateOnly));
    }
    if (field_ == Field::kVersion) {
      seen_ |= kVersion;
      if (type == kString) version_ = Capped(*string_);
      return Bad(type != kString);
    }
    if (field_ == Field::kStatus) {
      seen_ |= kStatus;
      statusNull_ = type == kNull;
      status_ = integer_;
      return Bad(type != kNull && type != kInteger && type != kUnsigned);
    }
    if (field_ == Field::kFailedStage) {
      seen_ |= kFailedStage;
      if (type == kString) record_->stage = Capped(*string_);
      return Bad(type != kNull && type != kString);
    }
    if (field_ == Field::kError) {
      seen_ |= kError;
      record_->hasError = type == kString;
      if (type == kString) record_->error = Capped(*string_);
      return Bad(type != kNull && type != kString);
    }
    if (field_ == Field::kStages) {
      // A record's stages are an object; null stands for none.
      return Bad(type != kNull);
    }
    if (field_ == Field::kHost) {
      if (type == kString) record_->host = Capped(*string_);
      return true;
    }
    if (field_ == Field::kPort) {
      if (type == kString) record_->port = Capped(*string_);
      return true;
    }
    if (field_ == Field::kOperation) {
      if (type == kString) record_->operation = Capped(*string_);
      return true;
    }
    if (field_ == Field::kSlot) {
      seen_ |= kSlot;
      record_->hasSlot = type == kUnsigned;
      record_->slot = integer_;
      return Bad(type != kUnsigned);
    }
    if (field_ == Field::kGangRun) {
      seen_ |= kGangRun;
      if (type == kString) record_->gangRun = Capped(*string_);
      return Bad(type != kString);
    }
    if (field_ == Field::kGangSlots) {
      if (type == kUnsigned) record_->gangSlots = integer_;
      return true;
    }
    if (field_ == Field::kNumber) {
      record_->numbered = type == kUnsigned;
      record_->number = unsigned_;
      return true;
    }
    return true;
  }

  ReportRecord *record_;
  int depth_ = 0;
  bool top_ = true;
  bool inStages_ = false;
  bool inDetail_ = false;
  bool wrongType_ = false;
  Field field_ = Field::kNone;
  unsigned stage_ = 0;
  unsigned seen_ = 0;
  unsigned stages_ = 0;
  bool statusNull_ = false;
  int64_t status_ = 0;
  int64_t integer_ = 0;
  uint64_t unsigned_ = 0;
  double float_ = 0;
  std::string *string_ = nullptr;
  std::string version_;
};

// Every version this project has written is 1.x; a record of another
// major version may mean its keys differently.
bool KnownVersion(const std::string &version) {
  return version.size() >= 3 && version[0] == '1' && version[1] == '.' && version[2] >= '0' &&
         version[2] <= '9';
}

bool Blank(const char *text, size_t size) {
  for (size_t k = 0; k < size; ++k) {
    if (text[k] != ' ' && text[k] != '\t' && text[k] != '\r') return false;
  }
  return true;
}

}  // namespace

LineVerdict ParseRecordLine(const char *text, size_t size, ReportRecord *record) {
  *record = ReportRecord();
  if (Blank(text, size)) return LineVerdict::kBlank;
  RecordSax sax(record);
  if (!Json::sax_parse(text, text + size, &sax)) return LineVerdict::kNotJson;
  if (!sax.isObject() || sax.wrongType()) return LineVerdict::kNotRecord;
  // Keys every record has had: hexflash's own from its first version on,
  // and the gang's for a slot that left none (it has no version).
  // A record of another version may be whole in its own terms.
  if ((sax.seen() & kVersion) && !KnownVersion(sax.version())) return LineVerdict::kUnknownVersion;
  const unsigned base = kTime | kStatus | kFailedStage | kError;
  if ((sax.seen() & base) != base) return LineVerdict::kNotRecord;
  if (sax.seen() & kVersion) {
    if (!(sax.seen() & kStages)) return LineVerdict::kNotRecord;
  } else if ((sax.seen() & (kGangRun | kSlot)) != (kGangRun | kSlot) || !sax.statusNull() ||
             !record->hasSlot) {
    return LineVerdict::kNotRecord;
  } else {
    record->gangOnly = true;
  }
  if (record->hasSlot && !(sax.seen() & kGangRun)) record->hasSlot = false;
  record->passed = !sax.statusNull() && sax.status() == 1 && !record->hasError &&
                   record->stage.empty() &&
                   (sax.stages() & WholeStages(record->operation)) == WholeStages(record->operation);
  return LineVerdict::kRecord;
}

void CountSkipped(LineVerdict verdict, bool lastUnbroken, const std::string &where,
                  SkipTally *skipped) {
  switch (verdict) {
    case LineVerdict::kRecord:
    case LineVerdict::kBlank:
      return;
    case LineVerdict::kNotJson:
      ++(lastUnbroken ? skipped->torn : skipped->notJson);
      break;
    case LineVerdict::kNotRecord:
      ++skipped->notRecord;
      break;
    case LineVerdict::kUnknownVersion:
      ++skipped->unknownVersion;
      break;
  }
  if (skipped->first.empty()) skipped->first = where;
}

std::string SkipLine(const SkipTally &skipped) {
  const uint64_t total = skipped.Total();
  if (total == 0) return "";
  std::string text = std::to_string(total) + (total == 1 ? " line" : " lines") + " skipped:";
  const struct {
    uint64_t count;
    const char *what;
  } parts[] = {{skipped.notJson, "not JSON"},
               {skipped.torn, "torn at the end"},
               {skipped.notRecord, "not a record"},
               {skipped.unknownVersion, "of an unknown version"},
               {skipped.tooLong, "too long"}};
  const char *comma = " ";
  for (const auto &part : parts) {
    if (part.count == 0) continue;
    text += comma + std::to_string(part.count) + " " + part.what;
    comma = ", ";
  }
  if (!skipped.first.empty()) text += " (first: " + skipped.first + ")";
  return text;
}

namespace {

// Lines are parsed in batches by a few threads at once (the JSON parser is
// most of the cost), then handed to the sink one by one in the order they
// came, so the figures are the same as from one thread. The batches in
// flight bound the memory.
constexpr size_t kBatchBytes = 2 << 20;
constexpr size_t kBatchLines = 8192;

struct Batch {
  std::string text;
  struct Line {
    size_t at = 0, size = 0;
    bool overlong = false, unbroken = false;
  };
  std::vector<Line> lines;
  std::vector<LineVerdict> verdicts;
  std::vector<ReportRecord> records;
  bool Full() const { return text.size() >= kBatchBytes || lines.size() >= kBatchLines; }
  void Parse() {
    verdicts.resize(lines.size());
    if (records.size() < lines.size()) records.resize(lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
      if (!lines[k].overlong) {
        verdicts[k] = ParseRecordLine(text.data() + lines[k].at, lines[k].size, &records[k]);
      }
    }
  }
};

size_t ParseThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min<size_t>(cores, 4);
}

}  // namespace

bool ReadRecordStream(std::FILE *stream, const std::string &name, RecordSink sink, void *context,
                      SkipTally *skipped) {
  std::vector<Batch> batches(ParseThreads());
  size_t filling = 0;
  uint64_t number = 0;
  // Parses the batches filled so far, all at once, and delivers them.
  auto deliver = [&]() {
    std::vector<std::thread> helpers;
    for (size_t k = 1; k <= filling && k < batches.size(); ++k) {
      if (!batches[k].lines.empty()) helpers.emplace_back([&batches, k] { batches[k].Parse(); });
    }
    batches[0].Parse();
    for (std::thread &helper : helpers) helper.join();
    for (Batch &batch : batches) {
      for (size_t k = 0; k < batch.lines.size(); ++k) {
        ++number;
        const Batch::Line &line = batch.lines[k];
        if (line.overlong) {
          ++skipped->tooLong;
          if (skipped->first.empty()) skipped->first = name + " line " + std::to_string(number);
        } else if (batch.verdicts[k] == LineVerdict::kRecord) {
          sink(batch.records[k], context);
        } else if (batch.verdicts[k] != LineVerdict::kBlank) {
          CountSkipped(batch.verdicts[k], line.unbroken, name + " line " + std::to_string(number),
                       skipped);
        }
      }
      batch.text.clear();
      batch.lines.clear();
    }
    filling = 0;
  };
  std::vector<char> block(1 << 16);
  Batch::Line line;
  bool open = false;  // a line under way
  auto end = [&](bool unbroken) {
    line.unbroken = unbroken;
    batches[filling].lines.push_back(line);
    open = false;
    if (batches[filling].Full() && ++filling == batches.size()) deliver();
  };
  for (;;) {
    const size_t got = std::fread(block.data(), 1, block.size(), stream);
    if (got == 0) break;
    for (size_t at = 0; at < got;) {
      const char *newline = static_cast<const char *>(std::memchr(block.data() + at, '\n', got - at));
      const size_t stop = newline != nullptr ? static_cast<size_t>(newline - block.data()) : got;
      std::string &text = batches[filling].text;
      if (!open) {
        line = Batch::Line();
        line.at = text.size();
        open = true;
      }
      if (!line.overlong) {
        if (line.size + (stop - at) > kReportLineLimit) {
          // Skipped unread: what was kept of it goes.
          line.overlong = true;
          text.resize(line.at);
          line.size = 0;
        } else {
          text.append(block.data() + at, stop - at);
          line.size += stop - at;
        }
      }
      at = stop;
      if (newline != nullptr) {
        end(false);
        ++at;
      }
    }
  }
  if (std::ferror(stream)) return false;
  if (open && (line.size > 0 || line.overlong)) end(true);
  // The last, partly filled batches.
  if (filling < batches.size() && !batches[filling].lines.empty()) ++filling;
  if (filling > 0) deliver();
  return true;
}
