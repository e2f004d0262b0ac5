// A URI's password taken out of what the gang shows and keeps, in the
// shapes libpq reads: user information, a password parameter, several
// hosts, and an '@' that belongs to the path or query rather than to the
// user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gang/database_uri.h"

namespace {

TEST(DatabaseUri, ThePasswordIsTakenOutWhereverLibpqReadsOne) {
  const struct {
    std::string uri;
    std::string shown;
  } cases[] = {
      {"postgresql://station:pw@db.line/runs", "postgresql://station@db.line/runs"},
      {"postgres://station:p%40ss@h1:5432,h2:5433/runs?sslmode=verify-full",
       "postgres://station@h1:5432,h2:5433/runs?sslmode=verify-full"},
      {"postgresql:///runs?host=/run/pg&password=pw&user=station",
       "postgresql:///runs?host=/run/pg&user=station"},
      {"postgresql://station:pw@/runs?pass%77ord=other", "postgresql://station@/runs"},
      {"postgresql://station@/runs?service=line", "postgresql://station@/runs?service=line"},
      // No user information: a ':' and '@' after the host are not a password.
      {"postgresql://db.line:5432/runs?application_name=a@b:c",
       "postgresql://db.line:5432/runs?application_name=a@b:c"},
      {"postgresql://:pw@db.line", "postgresql://@db.line"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_TRUE(IsDatabaseUri(c.uri));
    EXPECT_EQ(WithoutPassword(c.uri), c.shown);
  }
  EXPECT_FALSE(IsDatabaseUri("runs.log"));
  EXPECT_FALSE(IsDatabaseUri("postgresql:runs"));
}

TEST(DatabaseUri, AMessageLosesThePasswordAsWrittenAndDecoded) {
  const std::string uri = "postgresql://station:p%40ss@h/runs?password=*";
  EXPECT_EQ(RedactPasswords("token \"p%40ss\", password p@ss, star *", uri),
            "token \"***\", password ***, star ***");
  EXPECT_EQ(RedactPasswords("nothing to hide", "postgresql://station@h/runs"), "nothing to hide");
  // A percent code at the password's very end is decoded too.
  EXPECT_EQ(RedactPasswords("said pa! and pa%21", "postgresql://station:pa%21@h/runs"),
            "said *** and ***");
  // One password the head of another: the longer is taken whole.
  EXPECT_EQ(RedactPasswords("abc, ab", "postgresql://station:ab@h/runs?password=abc"), "***, ***");
}

// The gang's own arguments, as ps shows them: the same length and shape,
// each password's every character an 'x', whatever comes before the URI.
TEST(DatabaseUri, ArgumentsKeepTheirShapeWithoutThePassword) {
  const struct {
    std::string word;
    std::string shown;
  } cases[] = {
      {"postgresql://station:Sesame@db.line/runs", "postgresql://station:xxxxxx@db.line/runs"},
      {"0x1000:postgres://station:p%40ss@h/runs?password=pw&user=station",
       "0x1000:postgres://station:xxxxxx@h/runs?password=xx&user=station"},
      {"--log=postgresql:///runs?pass%77ord=pw", "--log=postgresql:///runs?pass%77ord=xx"},
      {"postgresql://db.line:5432/runs?application_name=a@b:c",
       "postgresql://db.line:5432/runs?application_name=a@b:c"},
      {"runs.log", "runs.log"},
      {"postgresql://station:@db.line", "postgresql://station:@db.line"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    std::string word = c.word;
    HidePasswordsInPlace(&word[0]);
    EXPECT_EQ(word, c.shown);
  }
}

TEST(DatabaseUri, SequenceNamesTheGangCanQuote) {
  // PostgreSQL keeps 63 bytes of a name: a longer one would be cut to
  // another sequence's.
  const std::string longest(63, 'n');
  for (const std::string &name : std::vector<std::string>{"hexflash_number", "line_2", "plant.serials",
                                                          "_s", longest, "plant." + longest}) {
    EXPECT_TRUE(IsSequenceName(name)) << name;
  }
  for (const std::string &name :
       std::vector<std::string>{"", "Serials", "2nd", "a.b.c", "a.", ".a", "x\"y", "a b", "a;drop",
                                longest + "n", "plant." + longest + "n", "plant.2nd"}) {
    EXPECT_FALSE(IsSequenceName(name)) << name;
  }
}

}  // namespace
