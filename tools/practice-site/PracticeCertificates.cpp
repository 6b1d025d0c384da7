/*
 * Makes a practice authority and a site certificate signed by it, with OpenSSL, and writes them
 * into a folder only when that folder does not exist yet. Ensure first builds both keys and both
 * certificates in memory. It writes the site key, the site certificate and the authority
 * certificate into a fresh hidden folder beside the target, then renames that folder into place.
 * The authority's key stays in memory and is freed when Ensure returns. NewCertificate fills one
 * certificate and signs it, calling AddExtension for each extension; WritePem writes one key or
 * one certificate to a new file; Complete checks that all three files are present.
 */
#include "PracticeCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Deleters for std::unique_ptr, so each OpenSSL object and each file is freed on every early
// return.
struct KeyFree { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct CertificateFree { void operator()(X509* certificate) const { X509_free(certificate); } };
struct ExtensionFree { void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); } };
struct FileClose { void operator()(FILE* file) const { std::fclose(file); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// An elliptic-curve key on the P-256 curve, or null when generation fails; callers check for null
// before using it.
Key NewKey() { return Key(EVP_EC_gen("P-256")); }

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject both go into the context: the authority key identifier is read from the
  // issuer, and the subject key identifier from the subject's public key. For a self-signed
  // authority the same certificate is passed as both.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  // The certificate keeps its own copy of the extension, so the one made here is freed either way;
  // the result is false when the value cannot be parsed or added.
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Signed by `issuerKey` as `issuer`, or by its own key when `issuer` is null.
Certificate NewCertificate(EVP_PKEY* key, const char* commonName, long days, X509* issuer, EVP_PKEY* issuerKey,
                           bool authority) {
  Certificate certificate(X509_new());
  if (!certificate) return nullptr;
  X509* c = certificate.get();
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // Eight random bytes make the serial. Clearing the top bit of the first, big-endian byte keeps
  // it from reading as a negative DER integer.
  serial[0] &= 0x7f;  // a positive number
  ASN1_INTEGER* number = X509_get_serialNumber(c);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> big(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
  X509_NAME* name = X509_get_subject_name(c);
  // One chain of calls, so the first failing step stops the rest and the whole certificate is
  // dropped. Version value 2 means X.509 v3. Validity starts an hour back and lasts `days` days;
  // 825 days is 71,280,000 seconds. The authority's subject key identifier is what the site's
  // "keyid:always" authority key identifier needs from its issuer.
  const bool ok =
      X509_set_version(c, 2) == 1 && big && BN_to_ASN1_INTEGER(big.get(), number) != nullptr &&
      X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(c), days * 86400) != nullptr && X509_set_pubkey(c, key) == 1 &&
      X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("Quorrel practice"), -1, -1, 0) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                 -1, 0) == 1 &&
      X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1 &&
      (authority ? AddExtension(c, issuer != nullptr ? issuer : c, NID_basic_constraints, "critical,CA:TRUE") &&
                       AddExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                       AddExtension(c, c, NID_subject_key_identifier, "hash")
                 : AddExtension(c, issuer, NID_basic_constraints, "CA:FALSE") &&
                       AddExtension(c, issuer, NID_key_usage, "critical,digitalSignature") &&
                       AddExtension(c, issuer, NID_ext_key_usage, "serverAuth") &&
                       AddExtension(c, issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
                       AddExtension(c, issuer, NID_authority_key_identifier, "keyid:always")) &&
      X509_sign(c, issuerKey, EVP_sha256()) > 0;
  return ok ? std::move(certificate) : nullptr;
}

// Written whole and flushed to disk with the mode given from its creation.
bool WritePem(const std::string& path, mode_t mode, EVP_PKEY* key, X509* certificate) {
  // O_EXCL makes the open fail if the file already exists. The mode is applied as the file is
  // created, so site.key is never briefly open to other users; the process umask can narrow it
  // further.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (descriptor < 0) return false;
  std::unique_ptr<FILE, FileClose> file(::fdopen(descriptor, "w"));
  // fdopen failed, so the descriptor is still open and must be closed here; once fdopen succeeds,
  // the FILE owns it.
  if (!file) {
    ::close(descriptor);
    return false;
  }
  // Callers pass exactly one of key and certificate; the key is written unencrypted.
  const bool written = key != nullptr
                           ? PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1
                           : PEM_write_X509(file.get(), certificate) == 1;
  // Flushes stdio, then fsyncs, so the bytes reach disk before the folder is renamed. release()
  // hands the FILE to fclose so its result is checked; after any earlier failure the deleter
  // closes it instead.
  return written && std::fflush(file.get()) == 0 && ::fsync(descriptor) == 0 && std::fclose(file.release()) == 0;
}

}  // namespace

PracticeCertificates::PracticeCertificates(std::string folder) : folder_(std::move(folder)) {}

bool PracticeCertificates::Complete() const {
  std::error_code ignored;
  return fs::is_regular_file(AuthorityFile(), ignored) && fs::is_regular_file(CertificateFile(), ignored) &&
         fs::is_regular_file(KeyFile(), ignored);
}

bool PracticeCertificates::Ensure(std::string& error) const {
  // An existing complete set is used as it stands.
  if (Complete()) return true;
  std::error_code failure;
  // A folder that exists without all three files is left untouched and reported.
  if (fs::exists(folder_, failure)) {
    error = folder_ + " lacks ca.pem, site.pem or site.key; remove the folder to have them made again";
    return false;
  }
  const fs::path parent = fs::path(folder_).parent_path();
  fs::create_directories(parent, failure);
  // The set is made in a uniquely named hidden folder beside the target, so a half-written set
  // never appears at the final path.
  std::string pattern = (parent / ".practice-tls-XXXXXX").string();
  if (failure || ::mkdtemp(pattern.data()) == nullptr) {
    // The cause comes from create_directories' error code if that call failed, otherwise from
    // errno as set by mkdtemp.
    error = "cannot make a folder in " + parent.string() + ": " + std::strerror(failure ? failure.value() : errno);
    return false;
  }
  const std::string made = pattern;
  Key authorityKey = NewKey();
  Key siteKey = NewKey();
  // The authority signs itself for 3650 days. The site certificate, valid 825 days, is signed with
  // the authority's key. Each step yields null once an earlier one did.
  Certificate authority =
      authorityKey ? NewCertificate(authorityKey.get(), "Quorrel practice CA", 3650, nullptr, authorityKey.get(), true)
                   : nullptr;
  Certificate site = siteKey && authority ? NewCertificate(siteKey.get(), "127.0.0.1", 825, authority.get(),
                                                           authorityKey.get(), false)
                                          : nullptr;
  // Only the site's key is written; the authority's key is freed with authorityKey when this call
  // returns.
  const bool written = site && WritePem(made + "/site.key", 0600, siteKey.get(), nullptr) &&
                       WritePem(made + "/site.pem", 0644, nullptr, site.get()) &&
                       WritePem(made + "/ca.pem", 0644, nullptr, authority.get());
  // A site that started beside this one may have made the folder first: its
  // set is as good, and already in use.
  if (!written || ::rename(made.c_str(), folder_.c_str()) != 0) {
    // errno is saved first, because remove_all may change it.
    const int cause = errno;
    fs::remove_all(made, failure);
    // Renaming onto a folder that another process has already filled fails. If that folder is now
    // complete, its set is taken and ours is removed.
    if (Complete()) return true;
    error = written ? "cannot move the certificates to " + folder_ + ": " + std::strerror(cause)
                    : "cannot make the practice certificates in " + made;
    return false;
  }
  return true;
}
