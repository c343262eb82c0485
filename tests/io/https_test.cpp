// https is verified: a server whose certificate no system authority signed is refused.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "engine/io/curl_global.h"
#include "engine/core/engine.h"
#include "engine/io/http_client.h"
#include "engine/io/web_request.h"

namespace {

// Writes a fresh self-signed certificate for 127.0.0.1 and its key.
bool writeSelfSigned(const std::string& certPath, const std::string& keyPath) {
  // The key and certificate exist for this call alone; the caller gets them through the two PEM
  // files.
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* x = X509_new();
  if (!key || !x) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Validity runs from one minute ago to one hour ahead, so the certificate already counts as
  // current at the first handshake and a refusal cannot be blamed on its dates.
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equals subject and the key signs its own certificate, which is what makes it
  // self-signed. Both names, the dates and the public key must be set before X509_sign, because
  // the signature covers them.
  X509_set_issuer_name(x, name);
  bool ok = X509_sign(x, key, EVP_sha256()) > 0;
  FILE* c = std::fopen(certPath.c_str(), "w");
  FILE* k = std::fopen(keyPath.c_str(), "w");
  // The chain stops at the first failure, so nothing is written after a failed signature or
  // through a null file. Closing both files below also flushes them before the server reads them.
  ok = ok && c && k && PEM_write_X509(c, x) &&
       PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

// Runs a TLS server on the loopback address with a certificate made for the running test. Nothing
// here adds that certificate to a client's trust, so a client that verifies must fail;
// HttpsRedirects builds on the same server and adds the trust itself.
class UntrustedHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps the folders of test processes running side by side apart.
    dir = std::filesystem::temp_directory_path() / ("kl_tls_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(writeSelfSigned((dir / "cert.pem").string(), (dir / "key.pem").string()));
    server =
        std::make_unique<httplib::SSLServer>((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    // An unreadable or mismatched certificate or key shows up here instead of as a confusing
    // connection error later.
    ASSERT_TRUE(server->is_valid());
    server->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    // Binding comes before the thread starts, so the port is known when url() needs it. The wait
    // after the thread start keeps both a test's request and stop() from coming before the server
    // runs.
    port = server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return, so it must come before join or the join would wait
  // forever. The two checks cover a SetUp that ended early at an ASSERT, since TearDown still runs
  // then.
  void TearDown() override {
    if (server) server->stop();
    if (thread.joinable()) thread.join();
    std::filesystem::remove_all(dir);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port) + "/hello"; }

  std::filesystem::path dir;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
};

TEST_F(UntrustedHttps, WebRequestRefusesTheCertificate) {
  engine::Engine e;
  auto r = engine::WebRequest::get(url(), 10);
  // The request advances while frames run, so the test has to pump them. The limit of 20000 rounds
  // with a sleep of 1 ms each gives at least 20 seconds, after which a stuck request fails the
  // assertion below instead of hanging.
  for (int i = 0; i < 20000 && !r->isDone(); ++i) {
    e.runFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(r->isDone());
  EXPECT_EQ(r->result(), engine::WebResult::ConnectionError);
  EXPECT_TRUE(r->text().empty());
  // The error text has to name the certificate; otherwise any other connection failure, such as a
  // closed port, would pass as a refusal.
  EXPECT_NE(r->error().find("certificate"), std::string::npos) << r->error();
}

TEST_F(UntrustedHttps, HttpClientRefusesTheCertificate) {
  engine::HttpRequest req(url());
  req.setTimeout(10000);
  // Unlike the request above, this one returns its outcome straight from send(), so no frames are
  // run.
  EXPECT_EQ(req.send(), engine::HttpError::ConnectionError);
  EXPECT_NE(req.error().find("certificate"), std::string::npos) << req.error();
}

}  // namespace

namespace {

// A trusted https server (this test's own certificate is added to the transfer's trust)
// that redirects to a plain http server, and another https address.
class HttpsRedirects : public UntrustedHttps {
 protected:
  void SetUp() override {
    // The base goes first because the https address and routes below use its port and server.
    UntrustedHttps::SetUp();
    plain.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("in the clear", "text/plain");
    });
    plainPort = plain.bind_to_any_port("127.0.0.1");
    plainThread = std::thread([this] { plain.listen_after_bind(); });
    while (!plain.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string http = "http://127.0.0.1:" + std::to_string(plainPort);
    const std::string https = "https://127.0.0.1:" + std::to_string(port);
    // The handlers copy the addresses: the strings are locals of SetUp and are gone by the time a
    // request arrives.
    server->Get("/to-http", [http](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(http + "/plain");
    });
    server->Get("/to-https", [https](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(https + "/hello");
    });
    plain.Get("/up", [https](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(https + "/hello");
    });
  }
  void TearDown() override {
    // The plain server's thread must be joined before its members are destroyed, since a joinable
    // std::thread ends the program in its destructor.
    plain.stop();
    if (plainThread.joinable()) plainThread.join();
    UntrustedHttps::TearDown();
  }

  // The body a transfer under the engine's policy ends with; empty when it failed.
  std::string fetch(const std::string& url) {
    CURL* h = curl_easy_init();
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The policy gets the starting address as well as the handle. The test's certificate is set
    // afterwards, so the policy's own settings cannot replace it.
    engine::applyTransferPolicy(h, url);
    const std::string ca = (dir / "cert.pem").string();
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. Returning size * n reports all bytes as taken; any other count would make curl abort
    // the transfer.
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* out) {
          static_cast<std::string*>(out)->append(p, size * n);
          return size * n;
        });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(h);
    curl_easy_cleanup(h);
    // Bytes received before a failure are dropped, so a refused redirect compares equal to "".
    return code == CURLE_OK ? body : "";
  }

  httplib::Server plain;
  std::thread plainThread;
  int plainPort = 0;
};

TEST_F(HttpsRedirects, AVerifiedAddressNeverContinuesInTheClear) {
  const std::string https = "https://127.0.0.1:" + std::to_string(port);
  const std::string http = "http://127.0.0.1:" + std::to_string(plainPort);
  // Redirects are followed from https to https and from http up to https, but https to http must
  // end with nothing, although the plain server would have answered "in the clear". The upper-case
  // scheme checks that the rule does not depend on the spelling of the address.
  const std::pair<std::string, std::string> cases[] = {
      {https + "/hello", "hello"}, {https + "/to-https", "hello"},
      {https + "/to-http", ""},    {"HTTPS://127.0.0.1:" + std::to_string(port) + "/to-http", ""},
      {http + "/up", "hello"},     {http + "/plain", "in the clear"},
  };
  for (const auto& [url, body] : cases) EXPECT_EQ(fetch(url), body) << url;
}

}  // namespace
