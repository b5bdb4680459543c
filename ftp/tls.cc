/*
 * Runs a TLS client session with GnuTLS on top of a Stream handed in by the caller. A context
 * holds the credentials and priorities that its streams borrow, and a stream sets up its session
 * and handshakes inside its own constructor. After that, Send and Receive call into GnuTLS, which
 * calls back to move the encrypted bytes through the inner stream. The time limit and a caught
 * exception pass between the two sides as fields of Impl, so a stream serves one call at a time.
 */
#include "ftp/tls.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cerrno>
#include <exception>
#include <utility>
#include <vector>

#include "ftp/errors.h"

namespace {

// TLS 1.2 or newer, with GnuTLS's usual choice of ciphers.
constexpr char kPriority[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

[[noreturn]] void Fail(const Bytes& what, int error) {
  throw EIdTLSError(what + ": " + gnutls_strerror(error));
}

// The reasons a certificate was refused, in words.
Bytes VerifyFailure(unsigned status, const Bytes& host) {
  struct Reason {
    unsigned flag;
    const char* text;
  };
  static const Reason kReasons[] = {
      {GNUTLS_CERT_SIGNER_NOT_FOUND, "certificate signer not trusted"},
      {GNUTLS_CERT_SIGNER_NOT_CA, "certificate signer is not a CA"},
      {GNUTLS_CERT_EXPIRED, "certificate expired"},
      {GNUTLS_CERT_NOT_ACTIVATED, "certificate not yet valid"},
      {GNUTLS_CERT_REVOKED, "certificate revoked"},
      {GNUTLS_CERT_INSECURE_ALGORITHM, "certificate signed with an insecure algorithm"},
      {GNUTLS_CERT_SIGNATURE_FAILURE, "certificate signature does not match"},
  };
  Bytes reasons;
  for (const Reason& reason : kReasons) {
    // The status is a set of bits, so one certificate can collect several reasons, in table order:
    // with the signer-not-found and expired bits set the result is "certificate signer not
    // trusted, certificate expired".
    if (status & reason.flag) reasons += (reasons.empty() ? "" : ", ") + Bytes(reason.text);
  }
  if (status & GNUTLS_CERT_UNEXPECTED_OWNER) {
    reasons += (reasons.empty() ? "" : ", ") + ("certificate is not for " + host);
  }
  // Reached when only bits without a text here are set, such as GNUTLS_CERT_INVALID on its own.
  if (reasons.empty()) reasons = "certificate not trusted";
  return reasons;
}

// The value of a name of certificate got by get (issuer or subject, by OID); empty
// when there is none.
template <typename Get>
Bytes NamePart(gnutls_x509_crt_t certificate, const char* oid, Get get) {
  char text[1024];
  // Before the call the room in text, after it the length of the name. A name too long for the
  // buffer gives a negative result, and so counts as none.
  size_t size = sizeof text;
  if (get(certificate, oid, 0, 0, text, &size) < 0) return {};
  return Bytes(text, size);
}

// The names the certificate is for: DNS names and IP addresses, else its CN.
std::vector<Bytes> CertificateNames(gnutls_x509_crt_t certificate) {
  std::vector<Bytes> names;
  for (unsigned i = 0;; ++i) {
    char data[256];
    size_t size = sizeof data;
    const int type = gnutls_x509_crt_get_subject_alt_name(certificate, i, data, &size, nullptr);
    // This code marks the end of the list. Other negative codes, such as the one for a name that
    // does not fit in data, match neither type below, and the loop goes on to the next index.
    if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
    if (type == GNUTLS_SAN_DNSNAME) names.emplace_back(data, size);
    if (type == GNUTLS_SAN_IPADDRESS) {
      char address[INET6_ADDRSTRLEN] = "";
      if (inet_ntop(size == 4 ? AF_INET : AF_INET6, data, address, sizeof address)) {
        names.emplace_back(address);
      }
    }
  }
  if (names.empty()) {
    Bytes common =
        NamePart(certificate, GNUTLS_OID_X520_COMMON_NAME, gnutls_x509_crt_get_dn_by_oid);
    if (!common.empty()) names.push_back(std::move(common));
  }
  return names;
}

// The refusal of the server's certificate in session, with what it says of itself.
ECertificateRefused CertificateRefusal(gnutls_session_t session, const Bytes& host) {
  const unsigned status = gnutls_session_get_verify_cert_status(session);
  const bool untrusted = status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA);
  const bool otherName = status & GNUTLS_CERT_UNEXPECTED_OWNER;
  Bytes issuer;
  std::vector<Bytes> names;
  unsigned count = 0;
  const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
  gnutls_x509_crt_t certificate;
  // The list starts with the server's own certificate. When there is none or it cannot be parsed,
  // issuer and names stay empty and the refusal still carries its reasons.
  if (chain && count > 0 && gnutls_x509_crt_init(&certificate) >= 0) {
    if (gnutls_x509_crt_import(certificate, &chain[0], GNUTLS_X509_FMT_DER) >= 0) {
      issuer = NamePart(certificate, GNUTLS_OID_X520_COMMON_NAME,
                        gnutls_x509_crt_get_issuer_dn_by_oid);
      names = CertificateNames(certificate);
    }
    gnutls_x509_crt_deinit(certificate);
  }
  return ECertificateRefused("TLS handshake failed: " + VerifyFailure(status, host), untrusted,
                             otherName, std::move(issuer), std::move(names));
}

// Server name indication carries DNS names only, so Start asks this before it sends host. The
// buffer has room for the 16 bytes of an IPv6 address; its content is not used.
bool IsAddressLiteral(const Bytes& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

struct TlsClientContext::Handles {
  gnutls_certificate_credentials_t credentials = nullptr;
  gnutls_priority_t priority = nullptr;
};

TlsClientContext::TlsClientContext(const std::string& caFile) : handles_(new Handles) {
  int rc = gnutls_certificate_allocate_credentials(&handles_->credentials);
  if (rc < 0) Fail("TLS setup failed", rc);
  // A system without a trust store still works with a CA file of its own.
  gnutls_certificate_set_x509_system_trust(handles_->credentials);
  if (!caFile.empty()) {
    rc = gnutls_certificate_set_x509_trust_file(handles_->credentials, caFile.c_str(),
                                                GNUTLS_X509_FMT_PEM);
    // The call returns the number of certificates read, so 0 is a file without any and a negative
    // value an error.
    if (rc <= 0) {
      // A constructor that throws gets no destructor call, so the credentials are released by hand
      // here and on the failure path below.
      gnutls_certificate_free_credentials(handles_->credentials);
      if (rc == 0) throw EIdTLSError("No CA certificate in " + caFile);
      Fail("Cannot read the CA file " + caFile, rc);
    }
  }
  rc = gnutls_priority_init(&handles_->priority, kPriority, nullptr);
  if (rc < 0) {
    gnutls_certificate_free_credentials(handles_->credentials);
    Fail("TLS setup failed", rc);
  }
}

// Sessions keep a pointer to the credentials, not a copy, so the context must outlive the
// TlsStreams made from it.
TlsClientContext::~TlsClientContext() {
  gnutls_priority_deinit(handles_->priority);
  gnutls_certificate_free_credentials(handles_->credentials);
}

// One GnuTLS client session over the inner stream. GnuTLS reads and writes through
// the callbacks below; an exception of the inner stream is kept there, GnuTLS is told
// of an error, and the exception is thrown again once GnuTLS has returned, so that it
// never passes through GnuTLS's own frames.
class TlsStream::Impl {
 public:
  explicit Impl(std::unique_ptr<Stream> inner) : inner_(std::move(inner)) {}
  // Sends no close_notify; that takes a call of Close.
  ~Impl() {
    if (session_) gnutls_deinit(session_);
  }

  void Start(const TlsClientContext::Handles& handles, const Bytes& host,
             const TlsSessionData& resume) {
    host_ = host;
    Check(gnutls_init(&session_, GNUTLS_CLIENT), "TLS setup failed");
    // The callbacks get this pointer back, so the Impl must stay at one address while the session
    // lives; TlsStream holds it through a unique_ptr.
    gnutls_transport_set_ptr(session_, this);
    gnutls_transport_set_push_function(session_, &Impl::Push);
    gnutls_transport_set_pull_function(session_, &Impl::Pull);
    gnutls_transport_set_pull_timeout_function(session_, &Impl::PullTimeout);
    gnutls_handshake_set_timeout(session_, 0);  // the inner stream's limits apply
    Check(gnutls_priority_set(session_, handles.priority), "TLS setup failed");
    Check(gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, handles.credentials),
          "TLS setup failed");
    if (!IsAddressLiteral(host)) {
      Check(gnutls_server_name_set(session_, GNUTLS_NAME_DNS, host.data(), host.size()),
            "TLS setup failed");
    }
    // Makes gnutls_handshake itself check the chain and the name. GnuTLS keeps the pointer to
    // host, so the caller's string has to last through the handshake, which TlsStream's
    // constructor runs before it returns.
    gnutls_session_set_verify_cert(session_, host.c_str(), 0);
    if (!resume.empty()) {
      Check(gnutls_session_set_data(session_, resume.data(), resume.size()), "TLS setup failed");
    }
  }

  void Handshake(int timeoutMs) {
    timeoutMs_ = timeoutMs;
    int rc;
    // After a code that is not fatal, such as a warning alert, the handshake can go on. A failed
    // inner stream does not keep the loop turning, since Keep sets an errno that GnuTLS takes as
    // fatal.
    do {
      rc = gnutls_handshake(session_);
    } while (rc < 0 && !gnutls_error_is_fatal(rc));
    // Comes before the checks of rc: to GnuTLS a timeout of the inner stream is just a transport
    // error, and the caller would get EIdTLSError in its place.
    RethrowKept();
    if (rc == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
      throw CertificateRefusal(session_, host_);
    }
    if (rc < 0) Fail("TLS handshake failed", rc);
  }

  void Send(std::string_view data, int timeoutMs) {
    timeoutMs_ = timeoutMs;
    while (!data.empty()) {
      // One call sends at most one record, so the rest goes round again: with records of 16384
      // bytes, 40000 bytes go out as 16384, 16384 and 7232. After a retry code data is unchanged,
      // as GnuTLS needs the same arguments again.
      ssize_t n = gnutls_record_send(session_, data.data(), data.size());
      if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
      RethrowKept();
      if (n < 0) Fail("TLS send failed", static_cast<int>(n));
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) {
    timeoutMs_ = timeoutMs;
    for (;;) {
      ssize_t n = gnutls_record_recv(session_, buffer, size);
      if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
      RethrowKept();
      // The inner stream ended with no close_notify before it. The caller gets 0 as for a
      // close_notify, and only the flag tells the two apart.
      if (n == GNUTLS_E_PREMATURE_TERMINATION) {
        endedWithoutCloseNotify_ = true;
        return 0;
      }
      if (n < 0) Fail("TLS receive failed", static_cast<int>(n));
      return static_cast<std::size_t>(n);
    }
  }

  void Close(int timeoutMs) noexcept {
    timeoutMs_ = timeoutMs;
    // GNUTLS_SHUT_WR sends the notice without waiting for the peer's. A failure kept by Push is
    // then dropped, or a later call would throw it.
    gnutls_bye(session_, GNUTLS_SHUT_WR);
    kept_ = nullptr;
  }

  TlsSessionData SessionData() const {
    // Under TLS 1.3 GnuTLS would wait for a ticket not yet come; there is none to wait for.
    if (gnutls_protocol_get_version(session_) == GNUTLS_TLS1_3 &&
        !(gnutls_session_get_flags(session_) & GNUTLS_SFLAGS_SESSION_TICKET)) {
      return {};
    }
    gnutls_datum_t data{};
    if (gnutls_session_get_data2(session_, &data) < 0) return {};
    TlsSessionData copy(reinterpret_cast<const char*>(data.data), data.size);
    gnutls_free(data.data);
    return copy;
  }

  bool Resumed() const { return gnutls_session_is_resumed(session_) != 0; }
  bool EndedWithoutCloseNotify() const { return endedWithoutCloseNotify_; }
  Stream& inner() const { return *inner_; }

 private:
  void Check(int rc, const char* what) {
    if (rc < 0) Fail(what, rc);
  }

  void RethrowKept() {
    if (kept_) std::rethrow_exception(std::exchange(kept_, nullptr));
  }

  static ssize_t Push(gnutls_transport_ptr_t self, const void* data, size_t size) {
    Impl& impl = *static_cast<Impl*>(self);
    try {
      impl.inner_->Send(std::string_view(static_cast<const char*>(data), size), impl.timeoutMs_);
      // The inner Send gives no count: a normal return stands for the whole block.
      return static_cast<ssize_t>(size);
    } catch (...) {
      return impl.Keep(std::current_exception());
    }
  }

  static ssize_t Pull(gnutls_transport_ptr_t self, void* buffer, size_t size) {
    Impl& impl = *static_cast<Impl*>(self);
    try {
      return static_cast<ssize_t>(
          impl.inner_->Receive(static_cast<char*>(buffer), size, impl.timeoutMs_));
    } catch (...) {
      return impl.Keep(std::current_exception());
    }
  }

  // Only asked when GnuTLS would wait for something optional: nothing is waited for.
  static int PullTimeout(gnutls_transport_ptr_t, unsigned int) { return 0; }

  ssize_t Keep(std::exception_ptr failure) {
    // The first failure is the one reported. EIO keeps GnuTLS from taking the -1 as a call to
    // repeat, as it would with EAGAIN.
    if (!kept_) kept_ = failure;
    gnutls_transport_set_errno(session_, EIO);
    return -1;
  }

  std::unique_ptr<Stream> inner_;
  gnutls_session_t session_ = nullptr;
  Bytes host_;
  // Set at the start of each call that does I/O and read by Push and Pull, so it limits each inner
  // read or write and not the call as a whole.
  int timeoutMs_ = 0;
  bool endedWithoutCloseNotify_ = false;
  std::exception_ptr kept_;
};

TlsStream::TlsStream(const TlsClientContext& context, std::unique_ptr<Stream> inner,
                     const Bytes& host, int timeoutMs, const TlsSessionData& resume)
    : impl_(std::make_unique<Impl>(std::move(inner))) {
  // If either call throws, impl_ is already a complete member and is destroyed, which releases the
  // session and the inner stream.
  impl_->Start(*context.handles_, host, resume);
  impl_->Handshake(timeoutMs);
}

TlsStream::~TlsStream() = default;

void TlsStream::Send(std::string_view data, int timeoutMs) { impl_->Send(data, timeoutMs); }

std::size_t TlsStream::Receive(char* buffer, std::size_t size, int timeoutMs) {
  return impl_->Receive(buffer, size, timeoutMs);
}

Endpoint TlsStream::LocalEndpoint() const { return impl_->inner().LocalEndpoint(); }
Endpoint TlsStream::PeerEndpoint() const { return impl_->inner().PeerEndpoint(); }
void TlsStream::Close(int timeoutMs) noexcept { impl_->Close(timeoutMs); }
TlsSessionData TlsStream::SessionData() const { return impl_->SessionData(); }
bool TlsStream::Resumed() const { return impl_->Resumed(); }
bool TlsStream::EndedWithoutCloseNotify() const { return impl_->EndedWithoutCloseNotify(); }
