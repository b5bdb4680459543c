/*
 * Runs the server side of TLS for tests on top of GnuTLS: it makes a self-signed CA in memory,
 * signs server certificates with it and opens server sessions over sockets the caller has
 * connected. The PEM text that TestCa::Issue returns goes into a TlsTestServer, which parses it
 * once into credentials, and Accept lends those credentials to each session it starts. GnuTLS
 * keeps a pointer to them rather than a copy, so a TlsTestServer must outlive the connections it
 * returned. Check turns negative GnuTLS codes into std::runtime_error.
 */
#include "ftp/testing/tls_test_server.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace ftptest {

namespace {

// Only negative codes count as failures; zero and positive results pass.
void Check(int rc, const char* what) {
  if (rc < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(rc));
}

struct PrivateKey {
  PrivateKey() {
    Check(gnutls_x509_privkey_init(&key), "key");
    // GNUTLS_CURVE_TO_BITS packs the curve into the argument that otherwise takes a key size, so
    // this asks for a P-256 key.
    Check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                       GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
          "key generation");
  }
  ~PrivateKey() { gnutls_x509_privkey_deinit(key); }
  gnutls_x509_privkey_t key = nullptr;
};

struct Certificate {
  Certificate() { Check(gnutls_x509_crt_init(&crt), "certificate"); }
  ~Certificate() { gnutls_x509_crt_deinit(crt); }
  gnutls_x509_crt_t crt = nullptr;
};

std::string Exported(int rc, gnutls_datum_t data, const char* what) {
  Check(rc, what);
  std::string text(reinterpret_cast<const char*>(data.data), data.size);
  gnutls_free(data.data);
  return text;
}

std::string PemOf(gnutls_x509_crt_t crt) {
  gnutls_datum_t data{};
  return Exported(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &data), data, "export");
}

std::string PemOf(gnutls_x509_privkey_t key) {
  gnutls_datum_t data{};
  return Exported(gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &data), data, "export");
}

// Version, serial, validity, common name and key of a new certificate.
void Describe(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key, const std::string& name,
              long notBefore, long notAfter) {
  // The counter gives successive certificates different serials. The leading 1 keeps the number
  // positive and nonzero, and the counter follows from byte 4, low byte first: 258 (0x0102) gives
  // 01 00 00 00 02 01 00 00.
  static unsigned serial = 1;
  unsigned char serialBytes[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) serialBytes[4 + i] = static_cast<unsigned char>(serial >> (8 * i));
  ++serial;
  const std::time_t now = std::time(nullptr);
  // Version 3 is needed because the constraints, key usage and alternative names added by the
  // callers are extensions, which earlier X.509 versions lack.
  Check(gnutls_x509_crt_set_version(crt, 3), "version");
  Check(gnutls_x509_crt_set_serial(crt, serialBytes, sizeof serialBytes), "serial");
  // Both limits are offsets in seconds from one clock reading. With notBefore -3600 and notAfter
  // -60 the certificate has already expired a minute ago.
  Check(gnutls_x509_crt_set_activation_time(crt, now + notBefore), "activation");
  Check(gnutls_x509_crt_set_expiration_time(crt, now + notAfter), "expiration");
  Check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, name.data(),
                                      static_cast<unsigned>(name.size())),
        "name");
  Check(gnutls_x509_crt_set_key(crt, key), "key");
}

}  // namespace

struct TestCa::Keys {
  PrivateKey key;
  Certificate certificate;
};

TestCa::TestCa(const std::string& name) : keys_(std::make_unique<Keys>()) {
  gnutls_x509_crt_t crt = keys_->certificate.crt;
  Describe(crt, keys_->key.key, name, -3600, 86400);
  // The 1 marks a CA certificate, and -1 leaves the length of the chain below it unlimited.
  Check(gnutls_x509_crt_set_basic_constraints(crt, 1, -1), "constraints");
  Check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN),
        "usage");
  // The certificate is its own issuer. Signing comes last because the signature covers every field
  // set before it.
  Check(gnutls_x509_crt_sign2(crt, crt, keys_->key.key, GNUTLS_DIG_SHA256, 0), "signature");
  pem_ = PemOf(crt);
}

TestCa::~TestCa() = default;

// Gives each certificate a new key, which leaves only as PEM in the result; the handles are freed
// on return. The first DNS name doubles as the common name, or "server" when there is none.
TestCertificate TestCa::Issue(const std::vector<std::string>& dnsNames,
                              const std::vector<std::string>& ipAddresses, long notBefore,
                              long notAfter) const {
  PrivateKey key;
  Certificate certificate;
  gnutls_x509_crt_t crt = certificate.crt;
  Describe(crt, key.key, dnsNames.empty() ? "server" : dnsNames.front(), notBefore, notAfter);
  Check(gnutls_x509_crt_set_basic_constraints(crt, 0, -1), "constraints");
  // Signing is all an ECDSA key does in a handshake, so no key encipherment is allowed for.
  Check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "usage");
  Check(gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0), "purpose");
  // GNUTLS_FSAN_APPEND adds to the names already there; otherwise each call would replace the
  // previous ones and only the last would remain.
  for (const std::string& name : dnsNames) {
    Check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, name.data(),
                                               static_cast<unsigned>(name.size()),
                                               GNUTLS_FSAN_APPEND),
          "DNS name");
  }
  for (const std::string& address : ipAddresses) {
    unsigned char raw[4];
    // Only dotted IPv4 fits the four bytes of raw; other text, "::1" included, throws
    // std::invalid_argument.
    if (inet_pton(AF_INET, address.c_str(), raw) != 1) throw std::invalid_argument(address);
    Check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, raw, sizeof raw,
                                               GNUTLS_FSAN_APPEND),
          "IP address");
  }
  Check(gnutls_x509_crt_sign2(crt, keys_->certificate.crt, keys_->key.key, GNUTLS_DIG_SHA256, 0),
        "signature");
  return {PemOf(crt), PemOf(key.key)};
}

TempFile::TempFile(std::string_view text) {
  // The array must be writable: mkstemp puts the name it chose in place of the X's, so path_ is
  // set from it afterwards.
  char name[] = "/tmp/sitecase-tls-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  path_ = name;
  // A short write counts as a failure too, and the descriptor is closed before either outcome is
  // reported.
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) throw std::runtime_error("cannot write " + path_);
}

TempFile::~TempFile() { unlink(path_.c_str()); }

struct TlsTestServer::Handles {
  gnutls_certificate_credentials_t credentials = nullptr;
  gnutls_priority_t priority = nullptr;
  gnutls_datum_t ticketKey{};
  bool resumption = false;
};

TlsTestServer::TlsTestServer(const TestCertificate& identity, bool resumption,
                             const std::string& priority)
    : handles_(std::make_unique<Handles>()) {
  handles_->resumption = resumption;
  Check(gnutls_certificate_allocate_credentials(&handles_->credentials), "credentials");
  gnutls_datum_t certificate{reinterpret_cast<unsigned char*>(
                                 const_cast<char*>(identity.certificatePem.data())),
                             static_cast<unsigned>(identity.certificatePem.size())};
  gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(identity.keyPem.data())),
                     static_cast<unsigned>(identity.keyPem.size())};
  Check(gnutls_certificate_set_x509_key_mem(handles_->credentials, &certificate, &key,
                                            GNUTLS_X509_FMT_PEM),
        "server key");
  Check(gnutls_priority_init(&handles_->priority, priority.c_str(), nullptr), "priority");
  // One key serves all sessions of this server, so a ticket issued on one connection can be
  // redeemed on another. Without resumption ticketKey.data stays null, which the destructor tests.
  if (resumption) Check(gnutls_session_ticket_key_generate(&handles_->ticketKey), "ticket key");
}

TlsTestServer::~TlsTestServer() {
  if (handles_->ticketKey.data) gnutls_free(handles_->ticketKey.data);
  gnutls_priority_deinit(handles_->priority);
  gnutls_certificate_free_credentials(handles_->credentials);
}

// Frees the GnuTLS state only; the socket remains the caller's to close.
struct TlsServerConnection::Session {
  ~Session() { gnutls_deinit(session); }
  gnutls_session_t session = nullptr;
};

std::unique_ptr<TlsServerConnection> TlsTestServer::Accept(int fd, int timeoutMs) const {
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. The limits
  // stay on the socket after the handshake, so they bound later reads and writes as well; a wait
  // that runs out surfaces as a GnuTLS error and throws. Zero would mean no limit.
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  auto session = std::make_unique<TlsServerConnection::Session>();
  // GNUTLS_NO_SIGNAL makes a write to a connection the client has closed return an error instead
  // of raising SIGPIPE, which would end the test process.
  Check(gnutls_init(&session->session, GNUTLS_SERVER | GNUTLS_NO_SIGNAL), "session");
  gnutls_session_t s = session->session;
  Check(gnutls_priority_set(s, handles_->priority), "priority");
  Check(gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, handles_->credentials), "credentials");
  if (handles_->resumption) {
    Check(gnutls_session_ticket_enable_server(s, &handles_->ticketKey), "tickets");
  }
  gnutls_transport_set_int(s, fd);
  int rc;
  do {
    rc = gnutls_handshake(s);
  } while (rc == GNUTLS_E_INTERRUPTED);
  Check(rc, "server handshake");
  // std::make_unique cannot reach the private constructor; this class can, as a friend.
  return std::unique_ptr<TlsServerConnection>(new TlsServerConnection(std::move(session)));
}

TlsServerConnection::TlsServerConnection(std::unique_ptr<Session> session)
    : session_(std::move(session)) {}

TlsServerConnection::~TlsServerConnection() = default;

std::size_t TlsServerConnection::Read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = gnutls_record_recv(session_->session, buffer, size);
    if (n == GNUTLS_E_INTERRUPTED) continue;
    // The client closed TCP without close_notify. This reads as a plain end, so callers cannot
    // tell the two apart.
    if (n == GNUTLS_E_PREMATURE_TERMINATION) return 0;
    Check(static_cast<int>(n < 0 ? n : 0), "server read");
    return static_cast<std::size_t>(n);
  }
}

void TlsServerConnection::Write(std::string_view data) {
  // GnuTLS sends at most one record per call, so long data takes several: with 16384-byte records,
  // 40000 bytes go as 16384, 16384 and 7232. After an interruption data is unchanged, as GnuTLS
  // requires the retry to repeat the same call.
  while (!data.empty()) {
    ssize_t n = gnutls_record_send(session_->session, data.data(), data.size());
    if (n == GNUTLS_E_INTERRUPTED) continue;
    Check(static_cast<int>(n < 0 ? n : 0), "server write");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// These bytes have already left the socket, so poll() on the descriptor does not report them; ask
// here before waiting there.
bool TlsServerConnection::Pending() const {
  return gnutls_record_check_pending(session_->session) > 0;
}

bool TlsServerConnection::Resumed() const {
  return gnutls_session_is_resumed(session_->session) != 0;
}

std::string TlsServerConnection::Version() const {
  const char* name = gnutls_protocol_get_name(gnutls_protocol_get_version(session_->session));
  return name ? name : "";
}

// GNUTLS_SHUT_WR sends the alert without waiting for the client's own.
void TlsServerConnection::Bye() { gnutls_bye(session_->session, GNUTLS_SHUT_WR); }

}  // namespace ftptest
