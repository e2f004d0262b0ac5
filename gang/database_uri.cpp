/*
 * Finds the passwords in a PostgreSQL connection URI and removes, redacts or overwrites them, and
 * checks the form of a sequence name. Split and Parameters locate the parts as offsets into the
 * whole URI, so callers can cut, copy or overwrite the same ranges. A password can stand in two
 * places, between ':' and '@' or in a password= parameter, and WithoutPassword, RedactPasswords
 * and HidePasswordsInPlace each treat both. No state is kept between calls.
 */
#include "gang/database_uri.h"

#include <cstring>
#include <vector>

namespace {

bool StartsWith(const std::string &text, const char *head) { return text.rfind(head, 0) == 0; }

// The length is also the offset where the rest of the URI starts; 0 means the text is no database
// URI. Case matters.
size_t SchemeLength(const std::string &uri) {
  if (StartsWith(uri, "postgresql://")) return 13;
  if (StartsWith(uri, "postgres://")) return 11;
  return 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns %XX into its byte: "p%61ss" gives "pass", since 6 * 16 + 1 = 97. A '%' without two hex
// digits after it stays as written.
std::string PercentDecoded(const std::string &text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size() && HexValue(text[k + 1]) >= 0 &&
        HexValue(text[k + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[k + 1]) * 16 + HexValue(text[k + 2]));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

// Where the URI's parts are: the user information ends at the first '@'
// that comes before any '/' or '?', as libpq reads it.
struct UriParts {
  size_t scheme = 0;
  size_t at = std::string::npos;     // the '@' after the user information
  size_t colon = std::string::npos;  // the ':' before the password in it
  size_t query = std::string::npos;  // the '?'
};

UriParts Split(const std::string &uri) {
  UriParts parts;
  parts.scheme = SchemeLength(uri);
  parts.query = uri.find('?', parts.scheme);
  const size_t end = uri.find_first_of("/?", parts.scheme);
  const size_t at = uri.find('@', parts.scheme);
  if (at != std::string::npos && (end == std::string::npos || at < end)) {
    parts.at = at;
    const size_t colon = uri.find(':', parts.scheme);
    if (colon < at) parts.colon = colon;
  }
  return parts;
}

// The query's parameters as [begin, end) ranges of NAME=VALUE.
std::vector<std::pair<size_t, size_t>> Parameters(const std::string &uri, size_t query) {
  std::vector<std::pair<size_t, size_t>> found;
  if (query == std::string::npos) return found;
  // With <=, a '?' or '&' at the very end still gives one empty range; end + 1 then passes the
  // size and ends the loop.
  for (size_t at = query + 1; at <= uri.size();) {
    size_t end = uri.find('&', at);
    if (end == std::string::npos) end = uri.size();
    found.emplace_back(at, end);
    at = end + 1;
  }
  return found;
}

// The name is decoded before it is compared, so p%61ssword=x counts too. Without '=' the whole
// text is the name.
bool IsPasswordParameter(const std::string &parameter) {
  return PercentDecoded(parameter.substr(0, parameter.find('='))) == "password";
}

std::vector<std::string> Passwords(const std::string &uri) {
  std::vector<std::string> passwords;
  const UriParts parts = Split(uri);
  if (parts.colon != std::string::npos) {
    passwords.push_back(uri.substr(parts.colon + 1, parts.at - parts.colon - 1));
  }
  for (const auto &range : Parameters(uri, parts.query)) {
    const std::string parameter = uri.substr(range.first, range.second - range.first);
    const size_t equals = parameter.find('=');
    if (IsPasswordParameter(parameter) && equals != std::string::npos) {
      passwords.push_back(parameter.substr(equals + 1));
    }
  }
  std::vector<std::string> all;
  for (const std::string &password : passwords) {
    all.push_back(password);
    all.push_back(PercentDecoded(password));
  }
  return all;
}

}  // namespace

bool IsDatabaseUri(const std::string &text) { return SchemeLength(text) > 0; }

std::string WithoutPassword(const std::string &uri) {
  const UriParts parts = Split(uri);
  std::string out = uri.substr(0, parts.query == std::string::npos ? uri.size() : parts.query);
  if (parts.colon != std::string::npos) out.erase(parts.colon, parts.at - parts.colon);
  std::string query;
  for (const auto &range : Parameters(uri, parts.query)) {
    const std::string parameter = uri.substr(range.first, range.second - range.first);
    if (IsPasswordParameter(parameter)) continue;
    // Separators are rebuilt, so ?password=x&a=1 becomes ?a=1, and a query of nothing but a
    // password vanishes.
    query += (query.empty() ? "?" : "&") + parameter;
  }
  return out + query;
}

std::string RedactPasswords(const std::string &text, const std::string &uri) {
  const std::vector<std::string> passwords = Passwords(uri);
  // One pass over the text, the longest password first where several fit,
  // so "***" is never taken for part of another.
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t longest = 0;
    for (const std::string &password : passwords) {
      // longest starts at 0, so an empty password never matches. With passwords ab and abc, the
      // text abcd becomes ***d.
      if (password.size() > longest && text.compare(at, password.size(), password) == 0) {
        longest = password.size();
      }
    }
    if (longest > 0) {
      out += "***";
      at += longest;
    } else {
      out += text[at++];
    }
  }
  return out;
}

bool IsSequenceName(const std::string &name) {
  const size_t dot = name.find('.');
  // A name without a schema is paired with "x", which passes the checks, so one loop serves both
  // forms. A second dot stays in the last part and is refused there.
  const std::string parts[] = {name.substr(0, dot),
                               dot == std::string::npos ? "x" : name.substr(dot + 1)};
  for (const std::string &part : parts) {
    if (part.empty() || part.size() > 63 || (part[0] >= '0' && part[0] <= '9') ||
        part.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
      return false;
    }
  }
  return true;
}

void HidePasswordsInPlace(char *word) {
  // The URI may follow a flag's '=' or --numbers' ADDR:.
  for (const char *scheme : {"postgresql://", "postgres://"}) {
    char *from = std::strstr(word, scheme);
    if (from == nullptr) continue;
    // Offsets come from this copy, so overwriting word does not disturb the search for parameters.
    const std::string uri = from;
    const UriParts parts = Split(uri);
    if (parts.colon != std::string::npos) {
      std::memset(from + parts.colon + 1, 'x', parts.at - parts.colon - 1);
    }
    for (const auto &range : Parameters(uri, parts.query)) {
      const std::string parameter = uri.substr(range.first, range.second - range.first);
      const size_t equals = parameter.find('=');
      if (!IsPasswordParameter(parameter) || equals == std::string::npos) continue;
      std::memset(from + range.first + equals + 1, 'x', range.second - range.first - equals - 1);
    }
    return;
  }
}
