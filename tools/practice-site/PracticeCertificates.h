#pragma once

#include <string>

// The practice site's own authority and certificate, made for one user in
// a folder of theirs when none were built beside the program (an installed
// site): ca.pem, the authority the "USA (secure)" location trusts, and
// site.pem with site.key, for 127.0.0.1 and localhost. The authority's key
// signs once and is never written, so no other certificate can be made in
// its name. Not thread-safe; two sites starting at once each make a set
// in a folder of their own, and the first to finish is kept.
class PracticeCertificates {
 public:
  explicit PracticeCertificates(std::string folder);

  std::string AuthorityFile() const { return folder_ + "/ca.pem"; }
  std::string CertificateFile() const { return folder_ + "/site.pem"; }
  std::string KeyFile() const { return folder_ + "/site.key"; }

  // The folder holds all three files, or is made whole. False with
  // `error` set when it cannot be, or holds some of the files but not all
  // (left as it is: the user may have put them there).
  bool Ensure(std::string& error) const;

 private:
  bool Complete() const;

  std::string folder_;
};
