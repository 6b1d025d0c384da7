/*
 * Reads and writes the account file as length-prefixed fields, with the user id and password
 * scrambled, and fills an Account through SetAccount. Loading reads the file's bytes in place
 * through a stream and wipes them and each password copy when done; saving builds the whole
 * content in memory, writes it atomically for the owner only, and wipes it.
 */
#include "site/AccountFile.h"

#include "site/Account.h"
#include "site/WipedString.h"
#include "store/AtomicFile.h"
#include "store/RegularFile.h"

#include <cstdint>
#include <istream>
#include <streambuf>

namespace {

constexpr std::string_view kMagic = "Quorrel data v2.0";
constexpr std::uint32_t kFieldBuffer = 2048;
constexpr char kKeyringMark = 1;
constexpr std::size_t kLargestFile = 1 << 20;  // four fields take at most 8 KB

template <bool kScramble>
std::string Scramble(std::string_view text) {
  std::string out(text);
  std::uint16_t key = 50123;
  for (char& c : out) {
    const auto before = static_cast<std::uint8_t>(c);
    const auto after = static_cast<std::uint8_t>(before ^ (key >> 8));
    c = static_cast<char>(after);
    const std::uint16_t fed = kScramble ? after : before;
    key = static_cast<std::uint16_t>(19867u - (fed + key) * 14387u);
  }
  return out;
}

void AppendField(std::string& out, std::string_view text) {
  // The stored length counts the closing zero: "abc" goes out as the bytes 4, 0, 0, 0, then a, b,
  // c and a zero.
  const auto length = static_cast<std::uint32_t>(text.size() + 1);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((length >> shift) & 0xFF);
  out.append(text);
  out += '\0';
}

// The text is the field's first L - 1 bytes: a scrambled byte may be zero.
bool ReadField(std::istream& in, std::string& text) {
  unsigned char size[4];
  if (!in.read(reinterpret_cast<char*>(size), sizeof size)) return false;
  const std::uint32_t length = size[0] | size[1] << 8 | size[2] << 16 | std::uint32_t{size[3]} << 24;
  // A zero length, which would leave no terminator, or one above 2048 fails before anything is
  // allocated.
  if (length == 0 || length > kFieldBuffer) return false;
  std::string bytes(length, '\0');
  if (!in.read(bytes.data(), length)) return false;
  bytes.resize(length - 1);
  text = std::move(bytes);
  return true;
}

}  // namespace

std::string ScrambleText(std::string_view text) { return Scramble<true>(text); }
std::string UnscrambleText(std::string_view text) { return Scramble<false>(text); }

bool LoadAccountFile(const std::string& path, const ServerList& servers, Account& account,
                     bool* inKeyring) {
  if (inKeyring != nullptr) *inKeyring = false;
  std::string bytes;
  switch (ReadRegularFile(path, kLargestFile, bytes)) {
    // A missing file is no error: the account keeps its defaults.
    case FileRead::kNotOpened: return true;
    case FileRead::kRead: break;
    default: return false;  // a FIFO or a device is refused, not waited on
  }
  // Read in place: no second copy of the scrambled password.
  struct Bytes : std::streambuf {
    explicit Bytes(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }
  } buffer(bytes);
  std::istream in(&buffer);
  struct WipeAtEnd {
    std::string& text;
    ~WipeAtEnd() { Wipe(text); }
  } wipeBytes{bytes};
  std::string magic, userId, password, location;
  if (!ReadField(in, magic)) return false;
  // A file with another magic is accepted and ignored, leaving the account unchanged.
  if (magic != kMagic) return true;
  if (!ReadField(in, userId) || !ReadField(in, password) || !ReadField(in, location)) {
    // The password field may hold part of a read; it is wiped before returning.
    Wipe(password);
    return false;
  }
  std::string plain = UnscrambleText(password);
  const bool ok = account.SetAccount(servers, UnscrambleText(userId), plain, location);
  Wipe(plain);
  Wipe(password);
  // The byte vouches for the stored texts only: an account left at its
  // defaults must not show as verified, or OK would save it over the file.
  char verified = 0;
  // A read past the end fails, so a file that stops before this byte loads as unverified.
  if (ok) account.SetVerified(in.read(&verified, 1) && verified == 1);
  char mark = 0;
  // Read only after the verified byte, so the mark is the sixth field.
  if (ok && inKeyring != nullptr) *inKeyring = in.read(&mark, 1) && mark == kKeyringMark;
  return ok;
}

bool SaveAccountFile(const std::string& path, const Account& account, bool inKeyring) {
  std::string content;
  AppendField(content, kMagic);
  AppendField(content, ScrambleText(account.UserId()));
  // With the keyring the field is empty: a length of 1 followed by the zero alone.
  AppendField(content, inKeyring ? std::string() : ScrambleText(account.Password()));
  AppendField(content, account.Profile().name);
  content += static_cast<char>(account.IsVerified() ? 1 : 0);
  if (inKeyring) content += kKeyringMark;
  const bool saved = WriteFileAtomically(path, content, FileAccess::OwnerOnly);
  Wipe(content);
  return saved;
}
