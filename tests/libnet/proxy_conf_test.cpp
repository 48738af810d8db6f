// Proxy settings: the table of proxy URLs, the http_proxy variable, and the proxy INI file with
// its hexadecimal passwords, including every failure text. The environment is restored after each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "net.h"
#include "temp_dir.h"

namespace {

// Saves a variable and puts it back (or removes it) when the test ends.
class env_guard {
 public:
  explicit env_guard(const char *name) : name_(name) {
    if (const char *v = getenv(name)) old_ = v;
  }
  ~env_guard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  void set(const char *value) const { setenv(name_, value, 1); }
  void unset() const { unsetenv(name_); }

 private:
  const char *name_;
  std::optional<std::string> old_;
};

struct url_case {
  const char *name;
  const char *url;
  int result;
  int32_t type;  // result 0: what out holds
  const char *ip;
  int port;
  const char *user;
  const char *pwd;
  const char *text;  // result -1: the error text (code -2 always)
};

class ProxyUrlTest : public ::testing::TestWithParam<url_case> {};

TEST_P(ProxyUrlTest, Parses) {
  const url_case &c = GetParam();
  proxy_conf out{};
  verr_info err{};
  ASSERT_EQ(conf_proxy_get(c.url, "", &out, &err), c.result) << err.text;
  if (c.result == 0) {
    EXPECT_EQ(out.type, c.type);
    EXPECT_STREQ(out.ip, c.ip);
    EXPECT_EQ(out.port, c.port);
    EXPECT_STREQ(out.user, c.user);
    EXPECT_STREQ(out.pwd, c.pwd);
  } else {
    EXPECT_EQ(err.code, VERR_INVALID_PARAMETER);
    EXPECT_STREQ(err.text, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ProxyUrlTest,
    ::testing::Values(
        url_case{"Http", "http://proxy.test:3128", 0, PROXY_HTTP, "proxy.test", 3128, "", "", ""},
        url_case{"Socks5WithCredentials", "socks5://al:pw@10.1.1.1:1080", 0, PROXY_SOCKS5, "10.1.1.1", 1080, "al", "pw", ""},
        url_case{"Socks4AnyCase", "SOCKS4://gw:1", 0, PROXY_SOCKS4, "gw", 1, "", "", ""},
        url_case{"TrailingSlash", "http://127.0.0.1:8080/", 0, PROXY_HTTP, "127.0.0.1", 8080, "", "", ""},
        url_case{"SocksWithoutVersion", "socks://gw:1080", -1, 0, "", 0, "", "", "proxy protocol [socks] Unsupported\n"},
        url_case{"EmptyHost", "http://:3128", -1, 0, "", 0, "", "", "proxy ip is empty"},
        url_case{"NoPort", "http://gw", -1, 0, "", 0, "", "", "proxy port is empty"},
        url_case{"NoScheme", "gw:3128", -1, 0, "", 0, "", "", "proxy url [gw:3128] invalid"},
        url_case{"NoSchemePasswordMasked", "al:pw@gw:3128", -1, 0, "", 0, "", "", "proxy url [al:***@gw:3128] invalid"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProxyEnv, HttpProxyVariable) {
  env_guard http("http_proxy");
  proxy_conf out{};
  verr_info err{};
  http.unset();
  out.type = PROXY_SOCKS4;
  EXPECT_EQ(conf_proxy_get("", "", &out, &err), 1) << "no proxy: connect directly";
  EXPECT_EQ(out.type, PROXY_NONE);
  http.set("");
  EXPECT_EQ(conf_proxy_get(nullptr, nullptr, &out, &err), 1);
  http.set("http://u:p@127.0.0.1:8080/");
  ASSERT_EQ(conf_proxy_get("", "", &out, &err), 0) << err.text;
  EXPECT_EQ(out.type, PROXY_HTTP);
  EXPECT_EQ(out.port, 8080);
  EXPECT_STREQ(out.pwd, "p");
  ASSERT_EQ(conf_proxy_get("socks5://gw:1080", "", &out, &err), 0) << "a proxy URL wins over the variable";
  EXPECT_EQ(out.type, PROXY_SOCKS5);
  http.set("u:p@gw");
  EXPECT_EQ(conf_proxy_get("", "", &out, &err), -1);
  EXPECT_EQ(err.code, VERR_INVALID_PARAMETER);
  EXPECT_STREQ(err.text, "env url [u:***@gw] invalid");
}

class ProxyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.write("proxy.ini",
                       "[office]\nproto=socks5\nip=10.2.3.4\nport=1080\nuser=carol\npwd=7365637265743A21\n"
                       "[lower]\nproto=http\nip=gw\nport=8080\nuser=u\npwd=7a7a\n"
                       "[open]\nproto=http\nip=gw\nport=3128\n"
                       "[odd]\nproto=http\nip=gw\nport=1\npwd=123\n"
                       "[foreign]\nproto=http\nip=gw\nport=1\npwd=zz\n"
                       "[noport]\nproto=http\nip=gw\n");
  }
  temp_dir dir_;
  std::string path_;
};

TEST_F(ProxyFileTest, EntryByNameThroughTheEnvironment) {
  env_guard file("ZM_PROXY_FILE");
  file.set(path_.c_str());
  proxy_conf out{};
  verr_info err{};
  ASSERT_EQ(conf_proxy_get("", "office", &out, &err), 0) << err.text;
  EXPECT_EQ(out.type, PROXY_SOCKS5);
  EXPECT_STREQ(out.proto, "socks5");
  EXPECT_STREQ(out.ip, "10.2.3.4");
  EXPECT_EQ(out.port, 1080);
  EXPECT_STREQ(out.user, "carol");
  EXPECT_STREQ(out.pwd, "secret:!");
  file.unset();
  EXPECT_EQ(conf_proxy_get("", "office", &out, &err), -1);
  EXPECT_EQ(err.code, VERR_INVALID_PARAMETER);
  EXPECT_STREQ(err.text, "%ZM_ENV_PROXY_FILE% Is NULL");
}

TEST_F(ProxyFileTest, LoadRendersTheEntryWithoutItsPassword) {
  proxy_conf out{};
  verr_info err{};
  char url[PROXY_TEXT_SIZE];
  ASSERT_EQ(conf_proxy_load(path_.c_str(), "office", &out, url, &err), 0);
  EXPECT_STREQ(url, "socks5://carol:***@10.2.3.4:1080");
  ASSERT_EQ(conf_proxy_load(path_.c_str(), "lower", &out, url, &err), 0);
  EXPECT_STREQ(out.pwd, "zz") << "lower-case digits read as well";
  ASSERT_EQ(conf_proxy_load(path_.c_str(), "open", &out, url, &err), 0);
  EXPECT_STREQ(url, "http://gw:3128");
  EXPECT_STREQ(out.user, "");
}

TEST_F(ProxyFileTest, FailureTexts) {
  struct failure {
    const char *file;
    const char *name;
    std::string text;
  };
  const std::string missing = dir_.file("absent.ini");
  const failure cases[] = {
      {path_.c_str(), "odd", "proxy pwd [***] invalid"},
      {path_.c_str(), "foreign", "proxy pwd [***] invalid"},
      {path_.c_str(), "noport", "proxy port is empty"},
      {path_.c_str(), "nope", "proxy name [nope] does not exist"},
      {missing.c_str(), "office", "conf_load [" + missing + "] failed"},
  };
  for (const failure &c : cases) {
    proxy_conf out{};
    verr_info err{};
    EXPECT_EQ(conf_proxy_load(c.file, c.name, &out, nullptr, &err), -1) << c.name;
    EXPECT_EQ(err.code, VERR_INVALID_PARAMETER) << c.name;
    EXPECT_EQ(std::string(err.text), c.text);
  }
}

TEST(ProxyConf, ClearWipesTheRecord) {
  proxy_conf p{};
  p.type = PROXY_HTTP;
  snprintf(p.pwd, sizeof p.pwd, "hunter2");
  proxy_conf_clear(&p);
  EXPECT_EQ(p.type, PROXY_NONE);
  EXPECT_EQ(std::string(p.pwd, 7), std::string(7, '\0'));
}

}  // namespace
