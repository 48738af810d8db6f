// Passwords in logged URLs and proxy_url values are masked before any sink or record sees
// them; everything else of the line stays as written.
#include <gtest/gtest.h>

#include <string>

#include "log2.h"
#include "log_redact.h"
#include "log_test_util.h"

namespace {

struct redact_case {
  const char *message;
  const char *expected;
};

class LogRedact : public ::testing::TestWithParam<redact_case> {};

TEST_P(LogRedact, PasswordsAreMaskedAndTheRestKept) {
  log_line msg;
  msg.append(GetParam().message);
  log_redact(msg);
  EXPECT_EQ(std::string(msg.text, msg.len), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LogRedact,
    ::testing::Values(
        redact_case{"url=[zmp://alice:s3cr3t@127.0.0.1:6688/x?a=1]",
                    "url=[zmp://alice:***@127.0.0.1:6688/x?a=1]"},
        redact_case{"cmdline=[zmue -u ftp://bob:p:w@[::1]:21/ -m /mnt] turl=[zmps://c:d@h]",
                    "cmdline=[zmue -u ftp://bob:***@[::1]:21/ -m /mnt] turl=[zmps://c:***@h]"},
        redact_case{"no password: zmp://alice@host/ and zmp://host:99/ and /a:b@c",
                    "no password: zmp://alice@host/ and zmp://host:99/ and /a:b@c"},
        redact_case{"q=[pack=1&proxy_url=c29ja3M1Oi8v&rcache_size=0]",
                    "q=[pack=1&proxy_url=***&rcache_size=0]"},
        redact_case{"empty proxy_url= stays, a bare :// too", "empty proxy_url= stays, a bare :// too"},
        redact_case{"a path zmp://host/dir:x@y is no password", "a path zmp://host/dir:x@y is no password"}));

TEST(LogRedactCall, TheLoggedLineCarriesNoPassword) {
  log_ctx_ptr ctx = quiet_ctx("func");
  log2_printf(ctx.get(), LOG2_ERR, "mod", "f.cpp", 1, "do_it", "mount %s failed",
              "zmp://alice:Zq7-never-logged@127.0.0.1/");
  const std::string line = last_lines(ctx.get());
  EXPECT_EQ(line.find("Zq7-never-logged"), std::string::npos) << line;
  EXPECT_NE(line.find("zmp://alice:***@127.0.0.1/"), std::string::npos) << line;
}

}  // namespace
