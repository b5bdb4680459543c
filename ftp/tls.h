// TLS client connections over any Stream: the control connection after AUTH TLS and
// every data connection of an FTP over TLS session. Failures of the handshake or of
// the records are thrown as EIdTLSError; failures of the stream below (time limits,
// socket errors) come through as that stream threw them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "ftp/errors.h"
#include "ftp/network.h"

// A server certificate that failed the check. Its message is EIdTLSError's ("TLS
// handshake failed: certificate signer not trusted"); besides, what the certificate
// says of itself, for a message that tells what to do.
class ECertificateRefused : public EIdTLSError {
 public:
  ECertificateRefused(Bytes message, bool untrusted, bool otherName, Bytes issuer,
                      std::vector<Bytes> names)
      : EIdTLSError(std::move(message)),
        untrusted_(untrusted),
        otherName_(otherName),
        issuer_(std::move(issuer)),
        names_(std::move(names)) {}
  // Its signer is not among the trusted CAs (or is no CA).
  bool Untrusted() const noexcept { return untrusted_; }
  // It is not for the host connected to.
  bool OtherName() const noexcept { return otherName_; }
  // Its issuer's common name (else the issuer's whole name); empty when unknown.
  const Bytes& Issuer() const noexcept { return issuer_; }
  // The names it is for: its DNS names and IP addresses, else its common name.
  const std::vector<Bytes>& Names() const noexcept { return names_; }

 private:
  bool untrusted_;
  bool otherName_;
  Bytes issuer_;
  std::vector<Bytes> names_;
};

// What a session needs to resume an earlier one; empty when there is nothing to resume.
using TlsSessionData = std::string;

// The trusted CAs and protocol settings shared by all the connections of a client.
class TlsClientContext {
 public:
  // Trusts the system's CAs and, unless caFile is empty, the CA certificates in that
  // PEM file. Throws EIdTLSError when the file cannot be read or holds none.
  explicit TlsClientContext(const std::string& caFile);
  ~TlsClientContext();
  TlsClientContext(const TlsClientContext&) = delete;
  TlsClientContext& operator=(const TlsClientContext&) = delete;

 private:
  friend class TlsStream;
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

// A TLS 1.2 or 1.3 client connection over inner, which it owns.
class TlsStream : public Stream {
 public:
  // Handshakes over inner, waiting at most timeoutMs for each read or write, and
  // checks that the server's certificate chains to a trusted CA and names host (a
  // DNS name or an IP address literal); ECertificateRefused when it does not. Offers
  // resume for resumption when not empty.
  TlsStream(const TlsClientContext& context, std::unique_ptr<Stream> inner, const Bytes& host,
            int timeoutMs, const TlsSessionData& resume = {});
  ~TlsStream() override;

  // Records of data, each send waiting at most timeoutMs for room. Receive returns 0
  // at the peer's close_notify and also at a bare end of the stream below (see
  // EndedWithoutCloseNotify).
  void Send(std::string_view data, int timeoutMs) override;
  std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) override;
  Endpoint LocalEndpoint() const override;
  Endpoint PeerEndpoint() const override;

  // Sends close_notify, waiting at most timeoutMs; failures are ignored, as the peer
  // may have closed already.
  void Close(int timeoutMs) noexcept;
  // The data to resume this session with: with TLS 1.3 only once the server's ticket
  // has come in (it comes with the first records after the handshake); empty before.
  TlsSessionData SessionData() const;
  // True when the handshake resumed an earlier session.
  bool Resumed() const;
  // True once Receive has returned 0 for a bare end of the stream below, without the
  // peer's close_notify: anyone on the path may have cut the data there.
  bool EndedWithoutCloseNotify() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
