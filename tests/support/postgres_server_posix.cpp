/*
 * Builds a throwaway database cluster in the constructor, step by step, and stops at the first
 * failure with the reason left in error_, which is what ok() tests. Server programs go through
 * Command, which runs them as uid_ inside the temporary folder, while Run starts psql directly as
 * the test's own user. running_ follows successful starts and stops, so the destructor stops only
 * a server that is up.
 */
#include "tests/support/postgres_server.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"

namespace {

constexpr int kCommandLimitMs = 60000;  // initdb on a busy machine

// The newest of Debian's server versions, where initdb and pg_ctl live
// (they are not on PATH there).
std::string ServerPrograms() {
  std::vector<std::string> found;
  std::error_code ignored;
  // With the error code given, a missing folder yields an empty loop instead of an exception, and
  // the result is then empty.
  for (const auto &entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string bin = entry.path().string() + "/bin";
    if (access((bin + "/initdb").c_str(), X_OK) == 0) found.push_back(bin);
  }
  // Compared as numbers: as text, "9" would sort after "15" and the older version would be picked.
  std::sort(found.begin(), found.end(), [](const std::string &a, const std::string &b) {
    return std::stoi(std::filesystem::path(a).parent_path().filename().string()) <
           std::stoi(std::filesystem::path(b).parent_path().filename().string());
  });
  return found.empty() ? "" : found.back();
}

// Without the user's PG settings, which would point psql elsewhere.
std::vector<std::string> ServerEnvironment() {
  std::vector<std::string> changes = {"LC_ALL=C", "TZ=UTC"};
  for (const char *name : {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGPASSWORD", "PGPASSFILE",
                           "PGSERVICE", "PGSERVICEFILE", "PGDATA", "PGOPTIONS"}) {
    changes.push_back(name);
  }
  return CleanEnvironment(changes);
}

}  // namespace

PostgresServer::PostgresServer() {
  if (!dir_.ok()) {
    error_ = "no temporary folder";
    return;
  }
  bin_ = ServerPrograms();
  if (bin_.empty()) {
    error_ = "no /usr/lib/postgresql/*/bin/initdb (Debian's postgresql package)";
    return;
  }
  data_ = dir_ / "data";
  socket_ = dir_ / "socket";
  std::filesystem::create_directory(socket_);
  if (geteuid() == 0) {
    const passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr) {
      error_ = "running as root and there is no user nobody to run the server as";
      return;
    }
    uid_ = static_cast<int>(nobody->pw_uid);
    // The data folder is not in this list: initdb creates it later as uid_, so it belongs to that
    // user from the start.
    for (const std::string &path : {dir_.path(), socket_}) {
      if (chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        error_ = "cannot give " + path + " to nobody";
        return;
      }
    }
  }
  std::string output;
  if (!Command({bin_ + "/initdb", "--no-sync", "--no-instructions", "--auth=trust", "--username",
                kSuperuser, "--encoding=UTF8", "--locale=C", "-D", data_},
               &output)) {
    error_ = "initdb failed: " + output;
    return;
  }
  // Only the socket; the superuser trusted there, everyone else by password.
  std::ofstream(data_ + "/postgresql.conf", std::ios::app)
      << "listen_addresses = ''\nunix_socket_directories = '" << socket_ << "'\n"
      << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
  // Replaces the rules initdb wrote. The server takes the first line that matches, so the
  // superuser's line must stay above the one for all.
  std::ofstream(data_ + "/pg_hba.conf", std::ios::trunc)
      << "local all " << kSuperuser << " trust\nlocal all all scram-sha-256\n";
  if (!Start()) error_ = "the server did not start: " + error_;
}

PostgresServer::~PostgresServer() {
  if (running_) {
    std::string output;
    // An immediate stop skips the orderly shutdown, as the data is about to go. It runs before
    // dir_ is destroyed and its folder removed.
    Command({bin_ + "/pg_ctl", "stop", "-D", data_, "-m", "immediate", "-w"}, &output);
  }
}

bool PostgresServer::Command(const std::vector<std::string> &argv, std::string *output) const {
  ChildSetup setup;
  setup.runAsUid = uid_;
  setup.cwd = dir_.path();
  ProcessResult r = ChildProcess(argv, ServerEnvironment(), setup).Finish(kCommandLimitMs);
  *output = r.out + r.err;
  return r.status == 0 && !r.killed;
}

bool PostgresServer::Start() {
  std::string output;
  if (!Command(
          {bin_ + "/pg_ctl", "start", "-w", "-t", "60", "-D", data_, "-l", dir_ / "server.log"},
          &output)) {
    error_ = output + ReadFile(dir_ / "server.log");
    return false;
  }
  running_ = true;
  return true;
}

bool PostgresServer::Stop() {
  std::string output;
  // After a failed stop running_ stays true, so the destructor tries again.
  if (!Command({bin_ + "/pg_ctl", "stop", "-w", "-m", "fast", "-D", data_}, &output)) return false;
  running_ = false;
  return true;
}

std::string PostgresServer::Uri(const std::string &user, const std::string &password,
                                const std::string &database) const {
  std::string uri = "postgresql://" + (user.empty() ? std::string(kSuperuser) : user);
  if (!password.empty()) uri += ":" + password;
  return uri + "@/" + database + "?host=" + socket_;
}

bool PostgresServer::Run(const std::string &sql, std::string *out) const {
  // -X skips the user's psqlrc, and -A with -t leaves bare rows without padding, headers or row
  // counts, which Rows relies on.
  ProcessResult r = ChildProcess({bin_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                                  "-d", Uri(), "-c", sql},
                                 ServerEnvironment())
                        .Finish(kCommandLimitMs);
  *out = r.status == 0 ? r.out : r.err + r.out;
  return r.status == 0 && !r.killed;
}

std::vector<std::string> PostgresServer::Rows(const std::string &sql) const {
  std::string out;
  if (!Run(sql, &out)) {
    ADD_FAILURE() << sql << ": " << out;
    return {};
  }
  // A value containing a line break comes back as more than one entry.
  return SplitLines(out);
}
