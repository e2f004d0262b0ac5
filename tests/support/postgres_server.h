// A PostgreSQL server of the test's own: made with initdb in a temporary
// folder, listening only on a Unix socket there, started and stopped with
// pg_ctl, and removed with the folder. The server refuses to run as root,
// so under root its folder belongs to nobody and its programs run as that
// user. POSIX only; Debian's server programs (/usr/lib/postgresql/*/bin).
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

class PostgresServer {
 public:
  // Made and started; ok() says whether it worked, error() why not.
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer &) = delete;
  PostgresServer &operator=(const PostgresServer &) = delete;

  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }

  // The superuser, who connects over the socket without a password; any
  // other role must give its password (scram-sha-256).
  static constexpr const char *kSuperuser = "postgres";
  // postgresql://USER[:PASSWORD]@/DATABASE?host=SOCKET_FOLDER (the
  // superuser when user is empty).
  std::string Uri(const std::string &user = "", const std::string &password = "",
                  const std::string &database = "postgres") const;
  // The folder that holds the socket (and nothing else of the test's).
  const std::string &socketFolder() const { return socket_; }

  // pg_ctl stop (fast: sessions are ended) and start again, on the same data.
  bool Stop();
  bool Start();

  // SQL through psql as the superuser, in one session: each row a line,
  // columns separated by '|'. False with psql's message in *out.
  bool Run(const std::string &sql, std::string *out) const;
  // The rows of a query; a failed query is a test failure (no rows).
  std::vector<std::string> Rows(const std::string &sql) const;

 private:
  bool Command(const std::vector<std::string> &argv, std::string *output) const;

  TempDir dir_;
  std::string bin_;  // the folder of initdb, pg_ctl and psql
  std::string data_;
  std::string socket_;
  int uid_ = -1;  // the user the server runs as; -1: this one
  bool running_ = false;
  std::string error_;
};
