// A control connection whose server side is a fixed series of bytes, handed out in
// pieces of a chosen size; the end of the bytes is the end of the stream.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ftp/network.h"

class ByteStream : public Stream {
 public:
  ByteStream(std::string_view bytes, std::size_t pieceSize)
      : bytes_(bytes), pieceSize_(std::max<std::size_t>(pieceSize, 1)) {}

  void Send(std::string_view, int) override {}

  std::size_t Receive(char* buffer, std::size_t size, int) override {
    const std::size_t n = std::min({size, pieceSize_, bytes_.size()});
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

  Endpoint LocalEndpoint() const override { return {}; }
  Endpoint PeerEndpoint() const override { return {}; }

 private:
  std::string_view bytes_;
  std::size_t pieceSize_;
};
