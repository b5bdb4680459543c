#include "namefold/server_address.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerAddressTest, AddressesAreReadAsCurlReadsThem) {
  struct Case {
    const char* argument;
    bool sftp;
    Bytes host;
    std::optional<Bytes> user;
    std::optional<std::uint16_t> port;
    Bytes path;
  };
  const Case cases[] = {
      {"sftp://example.org", true, "example.org", std::nullopt, std::nullopt, ""},
      {"SFTP://bob@example.org:2222/~/public_html/", true, "example.org", "bob", 2222,
       "public_html"},
      {"sftp://example.org/", true, "example.org", std::nullopt, std::nullopt, "/"},
      {"sftp://example.org/var/www//", true, "example.org", std::nullopt, std::nullopt,
       "/var/www"},
      {"sftp://example.org/~", true, "example.org", std::nullopt, std::nullopt, ""},
      {"sftp://example.org/~/", true, "example.org", std::nullopt, std::nullopt, ""},
      {"sftp://example.org/~bob/x", true, "example.org", std::nullopt, std::nullopt, "/~bob/x"},
      {"sftp://b%40b@[::1]:22/My%20Site/%C3%9C", true, "::1", "b@b", 22,
       "/My Site/\xc3\x9c"},
      {"sftp://[fe80::1]/~/a%2Fb", true, "fe80::1", std::nullopt, std::nullopt, "a/b"},
      {"ftp://ann@ftp.example.org:2121", false, "ftp.example.org", "ann", 2121, ""},
      {"ftp://ftp.example.org/", false, "ftp.example.org", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_TRUE(IsServerAddress(c.argument));
    const ServerAddress address = ParseServerAddress(c.argument);
    EXPECT_EQ(address.sftp, c.sftp);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.user, c.user);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.path, c.path);
  }
  for (const char* host : {"example.org", "sftp:/x", "ftp.example.org", "::1"}) {
    EXPECT_FALSE(IsServerAddress(host)) << host;
  }
}

TEST(ServerAddressTest, AddressesThatCouldMisleadSshAreRefused) {
  const char* refused[] = {
      "sftp://",                       // no host
      "sftp://-oProxyCommand=x/",      // a host that is an option
      "sftp://-p@host",                // a user that is an option
      "sftp://%2DoProxyCommand=x",     // the same, escaped
      "sftp://bob:secret@host",        // a password
      "sftp://host:0", "sftp://host:65536", "sftp://host:22x", "sftp://host:",
      "sftp://a%20b", "sftp://a%0ab", "sftp://bob%0a@host",
      "sftp://host/a%00b", "sftp://host/a%4", "sftp://host/a%zz",
      "sftp://[::1", "sftp://[::1]x",
      "ftp://host/dir",
  };
  for (const char* argument : refused) {
    EXPECT_THROW(ParseServerAddress(argument), EAddressError) << argument;
  }
}

TEST(ServerAddressTest, CommandsAreSplitAsAShellSplitsThem) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"ssh", {"ssh"}},
      {"  ssh  -F  /tmp/my\\ config ", {"ssh", "-F", "/tmp/my config"}},
      {"ssh -o 'ProxyCommand=nc %h %p' -v", {"ssh", "-o", "ProxyCommand=nc %h %p", "-v"}},
      {"\"/opt/my ssh\" -i \"k\\\"ey\" a\"b\"'c'", {"/opt/my ssh", "-i", "k\"ey", "abc"}},
      {"ssh $HOME `id` ~ *", {"ssh", "$HOME", "`id`", "~", "*"}},  // nothing expanded
      {"ssh ''", {"ssh", ""}},
      {"\"a\\b\"", {"a\\b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandWords(c.text), c.words) << c.text;
  for (const char* bad : {"", "   ", "ssh 'x", "ssh \"x", "ssh \\"}) {
    EXPECT_THROW(SplitCommandWords(bad), EAddressError) << bad;
  }
}

}  // namespace
