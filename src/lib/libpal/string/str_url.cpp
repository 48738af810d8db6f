// The URL parser: "scheme://user:passwd@host:port/path?query#hash", the saved-session form
// "///name/path?query" and plain local paths. Any text yields a record; the parser never
// rejects content, it only cuts input at 8191 characters and packs the fields into 8 KiB.
#include "pal_url.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "pal_log.h"
#include "str_text.h"
#include "str_url_parsed.h"

static const char kLogTag[] = "pal";

namespace {

using std::string_view;
constexpr size_t npos = string_view::npos;
constexpr int kMaxPortDigits = 12;

struct UrlFields {
  string_view protocol, user, passwd, host, path, query, hash;
  uint16_t port = 0;
};

// Packs the fields into the record's storage in field order. The texts of a working copy of
// 8191 characters plus the words the parser adds ("file", "name", "/") can exceed 8 KiB, so
// every field is cut to what is left rather than written past the end.
class StoragePacker {
 public:
  explicit StoragePacker(char *storage) : storage_(storage) {}
  const char *put(string_view text) {
    if (used_ >= URL_TEXT_SIZE) return "";
    char *start = storage_ + used_;
    pal_str::copy_bounded(start, URL_TEXT_SIZE - used_, text);
    used_ += strlen(start) + 1;
    return start;
  }

 private:
  char *storage_;
  size_t used_ = 0;
};

// "user:passwd@" before the host. The "@" must come before the query: query values are not
// escaped for "@" (a proxy URL with credentials), and such an "@" names no user of this URL.
string_view parse_passwd(string_view rest, UrlFields *f) {
  const size_t at = rest.find('@');
  if (at == npos || at > rest.find('?')) return rest;
  const string_view userinfo = rest.substr(0, at);
  const size_t colon = userinfo.find(':');
  f->user = userinfo.substr(0, colon);
  if (colon != npos) f->passwd = userinfo.substr(colon + 1);
  return rest.substr(at + 1);
}

string_view parse_host(string_view rest, UrlFields *f) {
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']', 1);
    f->host = rest.substr(1, close == npos ? npos : close - 1);
    return close == npos ? string_view{} : rest.substr(close + 1);
  }
  const size_t end = rest.find_first_of(" \t\n\v\f\r\\&/:?");
  f->host = rest.substr(0, end);
  return end == npos ? string_view{} : rest.substr(end);
}

// Ports above 65535 are kept modulo 2^16, as the 16-bit field always did.
string_view parse_port(string_view rest, UrlFields *f) {
  if (!rest.starts_with(':')) return rest;
  uint64_t value = 0;
  size_t i = 1;
  for (; i < rest.size() && i <= kMaxPortDigits && rest[i] >= '0' && rest[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint64_t>(rest[i] - '0');
  f->port = static_cast<uint16_t>(value);
  return rest.substr(i);
}

// Path up to "?" or "#", then the query from the next "?" up to "#", then the hash. A "#"
// without any "?" after it still starts the hash instead of being dropped.
void parse_path(string_view rest, UrlFields *f) {
  const size_t start = rest.find_first_not_of(pal_str::kBlanks);
  rest = start == npos ? string_view{} : rest.substr(start);
  const size_t end = rest.find_first_of("?#");
  f->path = rest.substr(0, end);
  if (f->path.empty()) f->path = "/";
  if (end == npos) return;
  rest = rest.substr(end);
  const size_t mark = rest.find('?');
  if (mark == npos) {
    f->hash = rest.substr(1);
    return;
  }
  rest = rest.substr(mark);
  const size_t body = rest.find_first_not_of(" \t\n\v\f\r?");
  rest = body == npos ? string_view{} : rest.substr(body);
  const size_t hash = rest.find('#');
  f->query = rest.substr(0, hash);
  if (hash != npos) f->hash = rest.substr(hash + 1);
}

void parse_authority(string_view rest, UrlFields *f) {
  rest = parse_passwd(rest, f);
  rest = parse_host(rest, f);
  rest = parse_port(rest, f);
  parse_path(rest, f);
}

void url_parser_imp(string_view copy, UrlFields *f) {
  if (copy.starts_with("///")) {
    f->protocol = "name";
    parse_authority(copy.substr(3), f);
    return;
  }
  if (pal_str::url_has_authority(copy)) {
    const size_t sep = copy.find("://");
    f->protocol = copy.substr(0, sep);
    parse_authority(copy.substr(sep + 3), f);
    return;
  }
  f->protocol = "file";
  const size_t mark = copy.find('?');
  f->path = copy.substr(0, mark);
  if (mark != npos) f->query = copy.substr(mark + 1);
}

}  // namespace

void url_normalize(char *text) {
  if (!text) return;
  string_view t = pal_str::trim_blanks(text);
  const size_t first = t.find_first_not_of("'\"");
  t = first == npos ? string_view{} : t.substr(first, t.find_last_not_of("'\"") - first + 1);
  t = pal_str::trim_blanks(t);
  if (!t.empty()) memmove(text, t.data(), t.size());
  text[t.size()] = '\0';
  for (char *p = text; *p; ++p)
    if (*p == '\\') *p = '/';
}

int url_parser(UrlRecord *record, char *storage, const char *url) {
  if (!ZASSERT(record && storage && url)) return -1;
  *record = UrlRecord{};
  memset(storage, 0, URL_TEXT_SIZE);
  record->storage = storage;
  char copy[URL_TEXT_SIZE];
  pal_str::copy_bounded(copy, sizeof copy, url);
  url_normalize(copy);
  UrlFields f;
  url_parser_imp(copy, &f);
  StoragePacker pack(storage);
  record->protocol = pack.put(f.protocol);
  record->user = pack.put(f.user);
  record->passwd = pack.put(f.passwd);
  record->host = pack.put(f.host);
  record->port = f.port;
  record->path = pack.put(f.path);
  record->query = pack.put(f.query);
  record->hash = pack.put(f.hash);
  return 0;
}

void url_print(const UrlRecord *record) {
  if (!ZASSERT(record)) return;
  auto text = [](const char *name, const char *value) {
    if (value && *value) printf("%s=%s\n", name, value);
  };
  text("protocol", record->protocol);
  text("user", record->user);
  text("passwd", record->passwd);
  text("host", record->host);
  if (record->port) printf("port=%d\n", record->port);
  text("path", record->path);
  text("query", record->query);
  text("hash", record->hash);
}

int url_get_protocol(const char *url, char *out) {
  pal_str::ParsedUrl u;
  if (!out || !u.parse(url)) return -1;
  pal_str::copy_bounded(out, URL_PART_SIZE, u.record.protocol);
  return 0;
}

namespace {

int copy_component(const char *text, char *out) {
  if (!*text) return -1;
  pal_str::copy_bounded(out, URL_PART_SIZE, text);
  return 0;
}

}  // namespace

int url_get_host(const char *url, char *out) {
  pal_str::ParsedUrl u;
  if (!out || !u.parse(url)) return -1;
  return copy_component(u.record.host, out);
}

int url_get_path(const char *url, char *out) {
  pal_str::ParsedUrl u;
  if (!out || !u.parse(url)) return -1;
  return copy_component(u.record.path, out);
}

int url_get_type(const char *url) {
  pal_str::ParsedUrl u;
  if (!u.parse(url)) return URL_TYPE_UNKNOWN;
  const char *p = u.record.protocol;
  const struct {
    const char *word;
    int kind;
  } kinds[] = {{"file", URL_TYPE_FILE}, {"http", URL_TYPE_HTTP}, {"https", URL_TYPE_HTTP},
               {"zmp", URL_TYPE_ZMP},   {"zmps", URL_TYPE_ZMP},  {"ftp", URL_TYPE_FTP},
               {"ftps", URL_TYPE_FTP},  {"name", URL_TYPE_NAME}};
  for (const auto &k : kinds)
    if (str_has_prefix_nocase(p, k.word) && strlen(p) == strlen(k.word)) return k.kind;
  return URL_TYPE_UNKNOWN;
}
