// Parser fields for every URL form (authority, saved session, local path, IPv6, credentials),
// normalisation, the component getters and kinds, and input longer than the 8 KiB buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pal_url.h"

namespace {

struct ParseCase {
  const char *url;
  const char *protocol, *user, *passwd, *host;
  int port;
  const char *path, *query, *hash;
};

void PrintTo(const ParseCase &c, std::ostream *os) { *os << '"' << c.url << '"'; }

class UrlParserFields : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParserFields, FillsEveryField) {
  const ParseCase &c = GetParam();
  UrlRecord r;
  char storage[URL_TEXT_SIZE];
  ASSERT_EQ(0, url_parser(&r, storage, c.url));
  EXPECT_STREQ(c.protocol, r.protocol);
  EXPECT_STREQ(c.user, r.user);
  EXPECT_STREQ(c.passwd, r.passwd);
  EXPECT_STREQ(c.host, r.host);
  EXPECT_EQ(c.port, r.port);
  EXPECT_STREQ(c.path, r.path);
  EXPECT_STREQ(c.query, r.query);
  EXPECT_STREQ(c.hash, r.hash);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UrlParserFields,
    ::testing::Values(
        ParseCase{"zmps://u1@10.0.0.5:9000/data/x?rcache_size=4m#top", "zmps", "u1", "",
                  "10.0.0.5", 9000, "/data/x", "rcache_size=4m", "top"},
        ParseCase{"zmps://u1:s3cret@10.0.0.5:9000/data/x?rcache_size=4m#top", "zmps", "u1",
                  "s3cret", "10.0.0.5", 9000, "/data/x", "rcache_size=4m", "top"},
        ParseCase{"zmp://host", "zmp", "", "", "host", 0, "/", "", ""},
        ParseCase{"zmp://[fe80::1]:7000/a", "zmp", "", "", "fe80::1", 7000, "/a", "", ""},
        ParseCase{"zmp://[fe80::1", "zmp", "", "", "fe80::1", 0, "/", "", ""},
        ParseCase{"  'C:\\dir\\sub'  ", "file", "", "", "", 0, "C:/dir/sub", "", ""},
        ParseCase{"///office/docs?pack=1", "name", "", "", "office", 0, "/docs", "pack=1", ""},
        ParseCase{"ftp://u1@h1/", "ftp", "u1", "", "h1", 0, "/", "", ""},
        ParseCase{"ftp://:pw@h1/x", "ftp", "", "pw", "h1", 0, "/x", "", ""},
        ParseCase{"/mnt/data?offset=5#x", "file", "", "", "", 0, "/mnt/data", "offset=5#x", ""},
        ParseCase{"", "file", "", "", "", 0, "", "", ""},
        ParseCase{"zmp://h/p?? \ta=1", "zmp", "", "", "h", 0, "/p", "a=1", ""},
        ParseCase{"zmp://h/p#top", "zmp", "", "", "h", 0, "/p", "", "top"},
        ParseCase{"zmp://h/p#x?k=v", "zmp", "", "", "h", 0, "/p", "k=v", ""},
        ParseCase{"zmp://u:p@h /p", "zmp", "u", "p", "h", 0, "/p", "", ""},
        ParseCase{"\"zmp://h/a\\b\"", "zmp", "", "", "h", 0, "/a/b", "", ""},
        // An "@" in a query value (a proxy URL with credentials) names no user of this URL.
        ParseCase{"zmp://h/share?proxy=http://a:b@px:3128", "zmp", "", "", "h", 0, "/share",
                  "proxy=http://a:b@px:3128", ""},
        // A URL inside a local path's query gives the path no scheme.
        ParseCase{"/mnt/x?proxy=http://p", "file", "", "", "", 0, "/mnt/x", "proxy=http://p", ""},
        // Ports keep their low 16 bits; at most 12 digits are read, the rest is path.
        ParseCase{"zmp://h:99999/p", "zmp", "", "", "h", 34463, "/p", "", ""},
        ParseCase{"zmp://h:1234567890123456/p", "zmp", "", "", "h", 6676, "3456/p", "", ""}));

TEST(UrlParser, RefusesMissingArguments) {
  UrlRecord r;
  char storage[URL_TEXT_SIZE];
  EXPECT_EQ(-1, url_parser(&r, storage, nullptr));
  EXPECT_EQ(-1, url_parser(&r, nullptr, "zmp://h"));
  EXPECT_EQ(-1, url_parser(nullptr, storage, "zmp://h"));
}

// Fields are packed into 8 KiB together with words the parser adds, so a long input must be
// cut rather than written past the storage; a canary after it catches an overrun.
TEST(UrlParser, LongInputIsCutInsideStorage) {
  struct Guarded {
    char storage[URL_TEXT_SIZE];
    char canary[64];
  } g;
  memset(g.canary, 0x5a, sizeof g.canary);
  const std::string cases[] = {
      std::string(6000, 'p') + "?" + std::string(6000, 'q'),  // local form, "file" added
      "zmp://" + std::string(9000, 'h'),                        // host only, "/" added
      "///n/" + std::string(4000, 'p') + "?" + std::string(4000, 'q') + "#" +
          std::string(2000, 'x'),
  };
  for (const std::string &url : cases) {
    UrlRecord r;
    ASSERT_EQ(0, url_parser(&r, g.storage, url.c_str()));
    for (const char *field : {r.protocol, r.user, r.passwd, r.host, r.path, r.query, r.hash})
      EXPECT_LT(strlen(field), static_cast<size_t>(URL_TEXT_SIZE));
    for (char c : g.canary) ASSERT_EQ(0x5a, c);
  }
  UrlRecord r;
  ASSERT_EQ(0, url_parser(&r, g.storage, cases[0].c_str()));
  EXPECT_STREQ("file", r.protocol);
  EXPECT_EQ(std::string(6000, 'p'), r.path);
  // 8191 characters are read; what does not fit after "file" and the empty fields is cut.
  EXPECT_EQ(std::string(URL_TEXT_SIZE - 8 - 6001 - 1, 'q'), r.query);
  ASSERT_EQ(0, url_parser(&r, g.storage, cases[1].c_str()));
  EXPECT_EQ(8191u - 6, strlen(r.host));
}

TEST(UrlNormalize, TrimsQuotesAndTurnsBackslashes) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {" \t'\"C:\\a\\b\"' \r\n", "C:/a/b"},
      {"  ' zmp://h/p '  ", "zmp://h/p"},
      {"''", ""},
      {"   ", ""},
      {"a'b", "a'b"},
  };
  for (const auto &c : cases) {
    char text[64];
    strcpy(text, c.in);
    url_normalize(text);
    EXPECT_STREQ(c.out, text) << "input [" << c.in << "]";
  }
}

TEST(UrlGetters, DeliverComponentsOrRefuseEmptyOnes) {
  char out[URL_PART_SIZE];
  ASSERT_EQ(0, url_get_protocol("zmps://h/p", out));
  EXPECT_STREQ("zmps", out);
  ASSERT_EQ(0, url_get_host("zmp://u:p@srv:1/p", out));
  EXPECT_STREQ("srv", out);
  ASSERT_EQ(0, url_get_path("zmp://srv", out));
  EXPECT_STREQ("/", out);
  EXPECT_EQ(-1, url_get_host("/local/dir", out));
  EXPECT_EQ(-1, url_get_path("", out));
  EXPECT_EQ(-1, url_get_protocol(nullptr, out));
}

TEST(UrlGetters, LongComponentIsCutToPartSize) {
  char out[URL_PART_SIZE + 16];
  memset(out, 0x5a, sizeof out);
  const std::string url = "zmp://h/" + std::string(6000, 'p');
  ASSERT_EQ(0, url_get_path(url.c_str(), out));
  EXPECT_EQ(static_cast<size_t>(URL_PART_SIZE - 1), strlen(out));
  for (size_t i = URL_PART_SIZE; i < sizeof out; ++i) ASSERT_EQ(0x5a, out[i]);
}

TEST(UrlGetType, KindsFromProtocolIgnoringCase) {
  const struct {
    const char *url;
    int kind;
  } cases[] = {
      {"/mnt/x", URL_TYPE_FILE},      {"file:///x", URL_TYPE_FILE},
      {"HTTP://h", URL_TYPE_HTTP},    {"https://h", URL_TYPE_HTTP},
      {"zmp://h", URL_TYPE_ZMP},      {"ZmPs://h", URL_TYPE_ZMP},
      {"ftp://h", URL_TYPE_FTP},      {"ftps://h", URL_TYPE_FTP},
      {"///office", URL_TYPE_NAME},   {"zmpx://h", URL_TYPE_UNKNOWN},
      {"zm://h", URL_TYPE_UNKNOWN},   {nullptr, URL_TYPE_UNKNOWN},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.kind, url_get_type(c.url)) << (c.url ? c.url : "(null)");
}

}  // namespace
