// The netrc reader over a damaged or hostile file. It must not crash; with a user
// given, only an entry of that login (or of none) may answer; host names match in
// any case; and a login and password written as quoted tokens, whatever their bytes,
// are read back exactly.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "namefold/netrc.h"

namespace {

// bytes as one quoted netrc token.
Bytes Quoted(std::string_view bytes) {
  Bytes token = "\"";
  for (char c : bytes) {
    if (c == '"' || c == '\\') token += '\\';
    if (c == '\n') {
      token += "\\n";
    } else {
      token += c;
    }
  }
  return token + "\"";
}

bool Same(const NetrcLogin& a, const NetrcLogin& b) {
  return a.login == b.login && a.password == b.password;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Bytes> bob = Bytes("bob");
  const NetrcLogin any = FindNetrcLogin(text, "ftp.example.org", std::nullopt);
  FUZZ_CHECK(Same(any, FindNetrcLogin(text, "FTP.Example.ORG", std::nullopt)));
  const NetrcLogin ofBob = FindNetrcLogin(text, "ftp.example.org", bob);
  FUZZ_CHECK(!ofBob.login || *ofBob.login == "bob");

  const std::string_view login = text.substr(0, size / 2), password = text.substr(size / 2);
  const Bytes entry = "machine h login " + Quoted(login) + " password " + Quoted(password) + "\n";
  const NetrcLogin read = FindNetrcLogin(entry, "h", std::nullopt);
  FUZZ_CHECK(read.login && *read.login == login);
  FUZZ_CHECK(read.password && *read.password == password);
  return 0;
}
