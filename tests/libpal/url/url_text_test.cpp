// Escaping byte set and decoding, base64 in both alphabets, rebuilding and masking URLs, the
// display form and print, the text predicates and the wildcard match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log_capture.h"
#include "pal_url.h"

namespace {

TEST(StrEscape, EscapesExactlyTheListedBytes) {
  const std::string special = " #%&+;=?";
  for (int b = 1; b < 256; ++b) {
    const char in[2] = {static_cast<char>(b), '\0'};
    const bool escaped =
        b <= 0x1f || b >= 0x7f || special.find(static_cast<char>(b)) != std::string::npos;
    char expected[8];
    snprintf(expected, sizeof expected, escaped ? "%%%02X" : "%c", b);
    char out[8];
    ASSERT_EQ(static_cast<int>(strlen(expected)), str_escape_url_args(in, out, sizeof out));
    EXPECT_STREQ(expected, out) << "byte " << b;
  }
}

TEST(StrEscape, OutputMustFitWholly) {
  char out[6];
  EXPECT_EQ(5, str_escape_url_args("a b", out, 6));
  EXPECT_STREQ("a%20b", out);
  LogCapture log;
  EXPECT_EQ(-1, str_escape_url_args("a b", out, 5));
  EXPECT_STREQ("", out);
  ASSERT_EQ(1u, LogCapture::lines().size());
  EXPECT_EQ("3 expr[rlen<=bsize]: assert failed\n", LogCapture::lines()[0]);
}

TEST(StrUnescape, DecodesPairsAndKeepsMalformedSequences) {
  const struct {
    const char *in, *args, *uri;
  } cases[] = {
      {"a%20b%2fc%2F", "a b/c/", "a b/c/"},
      {"1+2", "1+2", "1+2"},
      {"%4z%4", "%4z%4", "%4z%4"},
      {"100%", "100%", "100%"},
      {"%%41", "%A", "%A"},
      {"/a%20b?x=%20", "/a b?x= ", "/a b?x=%20"},
  };
  for (const auto &c : cases) {
    char out[64];
    EXPECT_EQ(static_cast<int>(strlen(c.args)), str_unescape_url_args(c.in, out, sizeof out));
    EXPECT_STREQ(c.args, out) << c.in;
    EXPECT_EQ(static_cast<int>(strlen(c.uri)), str_unescape_uri(c.in, out, sizeof out));
    EXPECT_STREQ(c.uri, out) << c.in;
  }
}

TEST(StrUnescape, BufferMustHoldInputLength) {
  LogCapture log;
  char out[4];
  EXPECT_EQ(-1, str_unescape_url_args("%41%42", out, sizeof out));
  EXPECT_EQ("3 expr[len<=bsize]: assert failed\n", LogCapture::lines().back());
  EXPECT_EQ(3, str_unescape_url_args("abc", out, sizeof out));
}

TEST(StrBase64, EncodesStandardAlphabetWithPadding) {
  const struct {
    const char *in, *out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="}};
  for (const auto &c : cases) {
    char out[32];
    const int n = str_base64_encode(c.in, strlen(c.in), out, sizeof out);
    EXPECT_EQ(static_cast<int>(strlen(c.out)), n);
    EXPECT_STREQ(c.out, out);
  }
  char small[4];
  EXPECT_EQ(-1, str_base64_encode("foo", 3, small, sizeof small));
}

TEST(StrBase64, DecodesBothAlphabetsAndRefusesOthers) {
  const struct {
    const char *in;
    int len;  // -1: refused
    const char *out;
  } cases[] = {
      {"Zm9vYmFy", 6, "foobar"}, {"Zg==", 1, "f"},     {"Zg", 1, "f"},
      {"Zg==!!", 1, "f"},        {"+/8=", 2, "\xfb\xff"}, {"-_8=", 2, "\xfb\xff"},
      {"", 0, ""},               {"Zm9v!", -1, ""},    {"Zm 9v", -1, ""},
      {"Z", -1, ""},             {"Zm9vY", -1, ""},
  };
  for (const auto &c : cases) {
    char out[32];
    ASSERT_EQ(c.len, str_base64_decode(c.in, out, sizeof out)) << c.in;
    if (c.len >= 0) {
      EXPECT_EQ(std::string(c.out), std::string(out, c.len)) << c.in;
    }
  }
  struct {
    char out[6];
    char canary[8];
  } g;
  memset(g.canary, 0x5a, sizeof g.canary);
  EXPECT_EQ(-1, str_base64_decode("Zm9vYmFy", g.out, sizeof g.out));
  for (char c : g.canary) ASSERT_EQ(0x5a, c);
}

TEST(UrlToString, RebuildsParsedUrl) {
  const struct {
    const char *url, *rebuilt;
  } cases[] = {
      {"ftp://u1@h1/", "ftp://u1@h1/"},
      {"zmps://u1:pw@10.0.0.5:9000/data/x?rcache_size=4m#top",
       "zmps://u1:pw@10.0.0.5:9000/data/x?rcache_size=4m#top"},
      {"zmp://host", "zmp://host/"},
      {"zmp://[fe80::1]:7000/a", "zmp://[fe80::1]:7000/a"},
      {"/mnt/x?debug=1", "file:///mnt/x"},
      {"///office/docs?pack=1", "name://office/docs?pack=1"},
  };
  for (const auto &c : cases) {
    UrlRecord r;
    char storage[URL_TEXT_SIZE];
    ASSERT_EQ(0, url_parser(&r, storage, c.url));
    char out[URL_TEXT_SIZE];
    ASSERT_EQ(0, url_to_string(&r, out));
    EXPECT_STREQ(c.rebuilt, out);
  }
}

TEST(UrlToString, OverLongRebuildIsCutAndReported) {
  const std::string host(5000, 'h'), path = "/" + std::string(5000, 'p');
  UrlRecord r{"zmp", "", "", host.c_str(), 0, path.c_str(), "", "", nullptr};
  struct {
    char out[URL_TEXT_SIZE];
    char canary[16];
  } g;
  memset(g.canary, 0x5a, sizeof g.canary);
  EXPECT_EQ(-1, url_to_string(&r, g.out));
  EXPECT_EQ(static_cast<size_t>(URL_TEXT_SIZE - 1), strlen(g.out));
  for (char c : g.canary) ASSERT_EQ(0x5a, c);
}

TEST(UrlToMask, HidesCredentialsAndAddress) {
  const struct {
    const char *url, *mask;
  } cases[] = {
      {"zmps://u1:pw@10.0.0.5:9000/data/x?rcache_size=4m#top",
       "zmps://user:pwd@host:port/data/x?rcache_size=4m#hash"},
      {"ftp://u1@h1/", "ftp://user@host/"},
      {"zmp://h", "zmp://host/"},
      {"/mnt/x?a=1", "/mnt/x?a=1"},
      {"///office/docs?pack=1", "///host/docs?pack=1"},
  };
  for (const auto &c : cases) {
    char out[URL_TEXT_SIZE];
    ASSERT_EQ(0, url_to_mask(c.url, out));
    EXPECT_STREQ(c.mask, out);
  }
  char out[URL_TEXT_SIZE];
  EXPECT_EQ(-1, url_to_mask(nullptr, out));
  EXPECT_STREQ("url parser error", out);
}

TEST(UrlProtocolDisplay, ShowsOnlyTheProtocol) {
  char out[32];
  EXPECT_STREQ("zmps://...", url_protocol_display("zmps://u:p@h/x", out, sizeof out));
  EXPECT_STREQ("file://...", url_protocol_display("/mnt/x", out, sizeof out));
  EXPECT_STREQ("file://...", url_protocol_display(nullptr, out, sizeof out));
  char small[6];
  EXPECT_STREQ("zmps:", url_protocol_display("zmps://h", small, sizeof small));
}

TEST(UrlPrint, PrintsNonEmptyFieldsOnly) {
  UrlRecord r;
  char storage[URL_TEXT_SIZE];
  ASSERT_EQ(0, url_parser(&r, storage, "zmp://u@h:7/p"));
  testing::internal::CaptureStdout();
  url_print(&r);
  EXPECT_EQ("protocol=zmp\nuser=u\nhost=h\nport=7\npath=/p\n",
            testing::internal::GetCapturedStdout());
}

TEST(StrPredicates, PrefixSuffixEnclosureAndShape) {
  EXPECT_TRUE(str_has_prefix("zmp://h", "zmp"));
  EXPECT_FALSE(str_has_prefix("ZMP://h", "zmp"));
  EXPECT_TRUE(str_has_prefix_nocase("ZMP://h", "zmp"));
  EXPECT_FALSE(str_has_prefix_nocase("zm", "zmp"));
  EXPECT_FALSE(str_has_prefix_nocase("\xc4x", "\xe4x"));  // only ASCII letters fold
  EXPECT_TRUE(str_has_suffix("a.ini", ".ini"));
  EXPECT_FALSE(str_has_suffix("a.INI", ".ini"));
  EXPECT_TRUE(str_has_suffix_nocase("a.INI", ".ini"));
  EXPECT_FALSE(str_has_suffix_nocase("ini", ".ini"));
  EXPECT_FALSE(str_has_prefix(nullptr, "a"));
  EXPECT_TRUE(str_is_enclosed("'x'", '\'', '\''));
  EXPECT_TRUE(str_is_enclosed("[]", '[', ']'));
  EXPECT_FALSE(str_is_enclosed("'", '\'', '\''));
  EXPECT_FALSE(str_is_enclosed("'x", '\'', '\''));
  EXPECT_TRUE(url_is_absolute("zmp://h"));
  EXPECT_TRUE(url_is_absolute("/mnt"));
  EXPECT_TRUE(url_is_absolute("C:/dir"));
  EXPECT_FALSE(url_is_absolute("dir/sub"));
  EXPECT_FALSE(url_is_absolute(""));
  EXPECT_TRUE(url_has_scheme("ftp://h"));
  EXPECT_FALSE(url_has_scheme("C:/dir"));
}

TEST(StrWildcardMatch, StarAndQuestionMark) {
  const struct {
    const char *pattern, *text;
    bool match;
  } cases[] = {
      {"session/*", "session/office", true}, {"session/*", "session/", true},
      {"session/*", "sessions/a", false},    {"Session/*", "session/a", false},
      {"a?c", "abc", true},                  {"a?c", "ac", false},
      {"?", "", false},                      {"*", "", true},
      {"", "", true},                        {"", "a", false},
      {"*b*c", "aXbYYc", true},              {"*b*c", "aXbYYcd", false},
      {"a*b*c*d", "aXbXcXd", true},          {"**a", "a", true},
      {"*ab", "aab", true},                  {"a*", "b", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.match, str_wildcard_match(c.pattern, c.text)) << c.pattern << " ~ " << c.text;
  EXPECT_FALSE(str_wildcard_match(nullptr, "a"));
}

}  // namespace
