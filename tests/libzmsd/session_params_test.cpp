// Connection parameters from session URLs: default ports by scheme, time-out defaults and caps,
// size texts, compressor and cipher limits, and the proxy settings (base64 proxy URL, proxy
// entry name), including the failures that stop a connect before any socket is opened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sd_session.h"

namespace {

class SessionParamsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { unsetenv("http_proxy"); }

  // Parsed parameters, or null after a failure (reason in err).
  std::unique_ptr<sd_conn_params> read(const std::string &url) {
    auto p = std::make_unique<sd_conn_params>();
    err = verr_info{};
    if (sd_conn_params_read(url.c_str(), nullptr, p.get(), &err) != 0) return nullptr;
    return p;
  }
  verr_info err{};
};

struct scheme_case {
  const char *url;
  int port;
  uint32_t tls;
};

TEST_F(SessionParamsTest, SchemeChoosesTransportAndDefaultPort) {
  const std::vector<scheme_case> cases = {
      {"zmp://10.0.0.5/", 6688, 0},         {"zmps://10.0.0.5/", 6686, 1},
      {"ZMPS://10.0.0.5/", 6686, 1},        {"zmp://10.0.0.5:7000/", 7000, 0},
      {"zmps://10.0.0.5:0/share", 6686, 1}, {"zmp://[fe80::1]:7001/a", 7001, 0},
  };
  for (const scheme_case &c : cases) {
    SCOPED_TRACE(c.url);
    auto p = read(c.url);
    ASSERT_TRUE(p) << err.text;
    EXPECT_EQ(p->port, c.port);
    EXPECT_EQ(p->tls, c.tls);
  }
  auto v6 = read("zmp://[fe80::1]:7001/a");
  ASSERT_TRUE(v6);
  EXPECT_STREQ(v6->host, "fe80::1");
}

TEST_F(SessionParamsTest, UserInformationIsKept) {
  auto p = read("zmp://alice:pa55@10.0.0.5/");
  ASSERT_TRUE(p);
  EXPECT_STREQ(p->user, "alice");
  EXPECT_STREQ(p->password.reveal(), "pa55");
  sd_conn_params_clear(p.get());
  EXPECT_TRUE(p->password.empty());

  auto anonymous = read("zmp://10.0.0.5/");
  ASSERT_TRUE(anonymous);
  EXPECT_STREQ(anonymous->user, "");
  EXPECT_TRUE(anonymous->password.empty());
}

struct timeout_case {
  const char *query;
  int32_t connect_ms, read_ms, write_ms;
};

TEST_F(SessionParamsTest, TimeoutsHaveDefaultsAndCaps) {
  const std::vector<timeout_case> cases = {
      {"", 4000, 10000, 8000},
      {"read_timeout=3", 4000, 3000, 2000},  // 8000 capped at 3000 - 1000
      {"connect_timeout=0", 4000, 10000, 8000},
      {"connect_timeout=-5&read_timeout=-1&write_timeout=-1", 4000, 10000, 8000},
      {"connect_timeout=abc&read_timeout=", 4000, 10000, 8000},
      {"connect_timeout=2&read_timeout=20&write_timeout=5", 2000, 20000, 5000},
      {"read_timeout=20&write_timeout=30", 4000, 20000, 19000},
      {"read_timeout=1", 4000, 1000, 0},
      // Seconds that would overflow the millisecond field stop at its largest whole second.
      {"connect_timeout=99999999999&read_timeout=4294968&write_timeout=4294968", 2147483000,
       2147483000, 2147482000},
      // Only the first 15 characters of the value count.
      {"connect_timeout=0000000000000001", 4000, 10000, 8000},
      {"connect_timeout=000000000000009", 9000, 10000, 8000},
  };
  for (const timeout_case &c : cases) {
    SCOPED_TRACE(c.query);
    auto p = read(std::string("zmp://h/?") + c.query);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->connect_timeout, c.connect_ms);
    EXPECT_EQ(p->read_timeout, c.read_ms);
    EXPECT_EQ(p->write_timeout, c.write_ms);
    EXPECT_EQ(p->sock.connect_timeout, c.connect_ms)
        << "the socket layer gets the connect time-out";
  }
}

struct size_case {
  const char *query;
  int32_t block, rdir, sockbuf;
};

TEST_F(SessionParamsTest, SizesAreSizeTextsWithDefaults) {
  const std::vector<size_case> cases = {
      {"", 10485760, 1048576, 262144},
      {"mblock-size=2m&rdir-size=512k&sock-bufsize=2mb", 2097152, 524288, 2000000},
      {"mblock-size=0&rdir-size=-4&sock-bufsize=junk", 10485760, 1048576, 262144},
      {"mblock-size=3g", 10485760, 1048576, 262144},  // beyond the 32-bit field
      {"mblock-size=1048576", 1048576, 1048576, 262144},
      {"sock-bufsize=4abc", 10485760, 1048576, 262144},
  };
  for (const size_case &c : cases) {
    SCOPED_TRACE(c.query);
    auto p = read(std::string("zmp://h/?") + c.query);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->block_size, c.block);
    EXPECT_EQ(p->rdir_size, c.rdir);
    EXPECT_EQ(p->sock_bufsize, c.sockbuf);
    EXPECT_EQ(p->sock.buf_size, c.sockbuf);
  }
}

TEST_F(SessionParamsTest, CompressorAndCipherAreCutToTheirFields) {
  auto defaults = read("zmp://h/");
  ASSERT_TRUE(defaults);
  EXPECT_STREQ(defaults->pack, "lz4");
  EXPECT_STREQ(defaults->cipher, "");

  const std::string long_cipher(60, 'c');
  auto p = read("zmp://h/?pack=abcdefghijklmnopqrst&ssl-cipher=" + long_cipher);
  ASSERT_TRUE(p);
  EXPECT_STREQ(p->pack, "abcdefghijklmno");
  EXPECT_EQ(std::string(p->cipher), long_cipher.substr(0, 47));
}

TEST_F(SessionParamsTest, ProxyComesFromTheBase64ProxyUrl) {
  // base64 of "http://p~:pp@127.0.0.1:3128" in the standard and in the URL-safe alphabet.
  for (const char *encoded :
       {"aHR0cDovL3B+OnBwQDEyNy4wLjAuMTozMTI4", "aHR0cDovL3B-OnBwQDEyNy4wLjAuMTozMTI4"}) {
    auto p = read(std::string("zmp://h/?proxy_url=") + encoded);
    ASSERT_TRUE(p) << err.text;
    EXPECT_EQ(p->sock.proxy.type, PROXY_HTTP);
    EXPECT_STREQ(p->sock.proxy.ip, "127.0.0.1");
    EXPECT_EQ(p->sock.proxy.port, 3128);
    EXPECT_STREQ(p->sock.proxy.user, "p~");
    EXPECT_STREQ(p->sock.proxy.pwd, "pp");
    sd_conn_params_clear(p.get());
    EXPECT_EQ(p->sock.proxy.type, PROXY_NONE);
    EXPECT_STREQ(p->sock.proxy.pwd, "");
  }
  // base64 of "socks5://127.0.0.1:1080", with its padding
  auto socks = read("zmp://h/?proxy_url=c29ja3M1Oi8vMTI3LjAuMC4xOjEwODA=");
  ASSERT_TRUE(socks) << err.text;
  EXPECT_EQ(socks->sock.proxy.type, PROXY_SOCKS5);
  EXPECT_EQ(socks->sock.proxy.port, 1080);
}

TEST_F(SessionParamsTest, NoProxyMeansDirect) {
  auto p = read("zmp://h/");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->sock.proxy.type, PROXY_NONE);
}

struct proxy_failure_case {
  const char *query;
  const char *text;
};

TEST_F(SessionParamsTest, BadProxySettingsFailTheConnect) {
  const std::vector<proxy_failure_case> cases = {
      {"proxy_url=http://127.0.0.1:3128", "proxy_url is not base64"},
      // base64 of "socks://127.0.0.1:1080"
      {"proxy_url=c29ja3M6Ly8xMjcuMC4wLjE6MTA4MA", "proxy protocol [socks] Unsupported\n"},
      // base64 of "http://127.0.0.1"
      {"proxy_url=aHR0cDovLzEyNy4wLjAuMQ", "proxy port is empty"},
  };
  for (const proxy_failure_case &c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_FALSE(read(std::string("zmp://h/?") + c.query));
    EXPECT_EQ(err.code, VERR_INVALID_PARAMETER);
    EXPECT_STREQ(err.text, c.text);
  }
}

TEST_F(SessionParamsTest, ProxyNameNeedsTheProxyFile) {
  unsetenv("ZM_PROXY_FILE");
  EXPECT_FALSE(read("zmp://h/?proxy=office"));
  EXPECT_STREQ(err.text, "%ZM_ENV_PROXY_FILE% Is NULL");
}

}  // namespace
