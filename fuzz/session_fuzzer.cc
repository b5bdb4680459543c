// A whole namefold session against a hostile server: login, then the walk from
// "/". The input is what the server sends: the control connection's bytes, then,
// after each "\n#DATA\n", the bytes of the next data connection. Every failure must
// be one of the client's own, every command one line, and every rename the lowering
// of a name with a capital.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ftp/errors.h"
#include "ftp/idftp.h"
#include "fuzz/byte_stream.h"
#include "fuzz/fuzz_check.h"
#include "namefold/walk.h"

namespace {

constexpr std::string_view kDataMark = "\n#DATA\n";

class RecordingStream : public ByteStream {
 public:
  RecordingStream(std::string_view bytes, Bytes& sent) : ByteStream(bytes, 4096), sent_(sent) {}
  void Send(std::string_view data, int) override { sent_ += data; }

 private:
  Bytes& sent_;
};

class DataListener : public Listener {
 public:
  explicit DataListener(std::vector<std::string_view>& data) : data_(data) {}
  std::unique_ptr<Stream> Accept(int) override {
    if (data_.empty()) throw EIdAcceptTimeout("Accept timed out.");
    auto stream = std::make_unique<ByteStream>(data_.front(), 4096);
    data_.erase(data_.begin());
    return stream;
  }
  Endpoint LocalEndpoint() const override { return {0x7F000001, 2000}; }

 private:
  std::vector<std::string_view>& data_;
};

class ScriptedNetwork : public Network {
 public:
  explicit ScriptedNetwork(std::string_view input) {
    std::size_t mark = input.find(kDataMark);
    control_ = input.substr(0, mark);
    while (mark != std::string_view::npos) {
      input.remove_prefix(mark + kDataMark.size());
      mark = input.find(kDataMark);
      data_.push_back(input.substr(0, mark));
    }
  }
  IpAddress Resolve(const Bytes&) override { throw EIdSocketError(kHostNotFound); }
  std::unique_ptr<Stream> Connect(Endpoint, int) override {
    return std::make_unique<RecordingStream>(control_, sent);
  }
  std::unique_ptr<Listener> Listen(IpAddress) override {
    return std::make_unique<DataListener>(data_);
  }

  Bytes sent;

 private:
  std::string_view control_;
  std::vector<std::string_view> data_;
};

class NoConsole : public LineWriter {
 public:
  void WriteLine(std::string_view) override {}
};

std::vector<Bytes> Commands(const Bytes& sent) {
  std::vector<Bytes> commands;
  std::size_t start = 0;
  for (std::size_t end; (end = sent.find("\r\n", start)) != Bytes::npos; start = end + 2) {
    commands.push_back(sent.substr(start, end - start));
  }
  FUZZ_CHECK(start == sent.size());
  return commands;
}

void CheckCommands(const std::vector<Bytes>& commands) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Bytes& command = commands[i];
    FUZZ_CHECK(command.find_first_of("\r\n") == Bytes::npos);
    if (command.rfind("RNFR ", 0) == 0) {
      const Bytes name = command.substr(5);
      FUZZ_CHECK(ContainsUpper(name) && name != "." && name != "..");
      if (i + 1 < commands.size() && commands[i + 1].rfind("RNTO ", 0) == 0) {
        FUZZ_CHECK(commands[i + 1].substr(5) == LowerAscii(name));
      }
    }
    if (command.rfind("RNTO ", 0) == 0) FUZZ_CHECK(i > 0 && commands[i - 1].rfind("RNFR ", 0) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ScriptedNetwork network(input);
  {
    TIdFTP client(network);
    client.Settings.Host = "127.0.0.1";
    client.Settings.Username = "bob";
    client.Password = "pw";
    NoConsole console;
    try {
      client.Connect();
      WalkDirectory(client, console, "/");
    } catch (const Exception&) {
      // The client's own failure: the report the program would show.
    }
  }
  CheckCommands(Commands(network.sent));
  return 0;
}
