/*
 * Reads servers.xml through XmlDocument and holds no parsed state between calls. LoadServerProfile
 * first reads the base entry, where every required element must be present. It then reads the
 * chosen location's entry into the same profile, with its elements optional. A relative ca_file is
 * resolved last. The profile is handed over only once every step has succeeded. ReadBlock depends
 * on the document's child cursor, so the blocks are read in a fixed order.
 */
#include "site/ServerList.h"

#include "store/XmlDocument.h"

#include <filesystem>
#include <initializer_list>
#include <utility>

namespace {

// One element to read: its name, the string it fills, and whether its absence fails the read.
struct Field {
  const char* name;
  std::string* value;
  bool required;
};

// Searches the block after the last block found (so the blocks must stand in
// their order) and reads its fields. Every field is read, whatever the
// earlier ones gave.
bool ReadBlock(XmlDocument& document, const char* block, std::initializer_list<Field> fields) {
  // A missing block returns false without entering it, and its fields are not touched.
  if (!document.FindChild(block)) return false;
  document.EnterElement();
  bool ok = true;
  for (const Field& field : fields) {
    // The read comes before && so it still runs after an earlier field has failed.
    ok = document.ReadChildText(field.name, *field.value, field.required) && ok;
  }
  document.LeaveElement();
  return ok;
}

}  // namespace

ServerList::ServerList(std::string serversFilePath, std::string dataFolder)
    : path_(std::move(serversFilePath)), dataFolder_(std::move(dataFolder)) {}

void ServerList::ListServerNames(std::vector<std::string>& names) const {
  names.clear();
  XmlDocument document;
  // An unreadable file or a missing "servers" root leaves names empty, because of the clear above.
  if (!document.Load(path_) || !document.FindElement("servers")) return;
  while (document.FindChild("server")) names.push_back(document.ChildAttribute("name"));
}

bool ServerList::LoadServerProfile(const std::string& location, ServerProfile& profile) const {
  XmlDocument document;
  if (!document.Load(path_) || !document.FindElement("servers")) return false;
  ServerProfile loaded;
  loaded.name.clear();
  if (!ReadServer(document, kBaseLocation, true, loaded)) return false;
  // A location entry is read over the base values and its missing elements do not fail it. A
  // location with no entry at all still fails, because ReadServer returns false when no server has
  // that name.
  if (location != kBaseLocation && !ReadServer(document, location, false, loaded)) return false;
  if (!loaded.ca_file.empty() && std::filesystem::path(loaded.ca_file).is_relative()) {
    loaded.ca_file = ResolveFile(loaded.ca_file);
  }
  // Assigned only here, so a failure at any step above leaves the caller's profile untouched.
  profile = std::move(loaded);
  return true;
}

// Beside servers.xml (the build's, or one the user keeps with files of
// their own); else in the data folder, where an installed practice site
// makes its authority, which the shared servers.xml cannot hold.
std::string ServerList::ResolveFile(const std::string& relative) const {
  namespace fs = std::filesystem;
  // lexically_normal tidies "a/../b" in the text alone and does not touch the disk.
  const std::string beside = (fs::path(path_).parent_path() / relative).lexically_normal().string();
  if (dataFolder_.empty()) return beside;
  std::error_code ignored;
  // An error from exists counts as absent, so the data folder's path is used.
  if (fs::exists(beside, ignored)) return beside;
  return (fs::path(dataFolder_) / relative).lexically_normal().string();
}

bool ServerList::ReadServer(XmlDocument& document, const std::string& name, bool required,
                            ServerProfile& profile) {
  // Each search starts again from the first server. The first entry with the name is used and
  // later duplicates are passed over.
  document.ResetChildPosition();
  do {
    if (!document.FindChild("server")) return false;
  } while (document.ChildAttribute("name") != name);

  document.EnterElement();
  const bool fieldsOk = ReadServerFields(document, profile);
  document.LeaveElement();

  // An optional entry is accepted, and named, even when some of its elements were missing.
  const bool ok = fieldsOk || !required;
  if (ok) profile.name = name;
  return ok;
}

bool ServerList::ReadServerFields(XmlDocument& document, ServerProfile& p) {
  bool ok = document.ReadChildText("URL", p.URL, true);
  document.ReadChildText("ca_file", p.ca_file, false);
  document.ReadChildText("useragent", p.useragent, false);

  // Reset so the item_view search starts at the server's first child, whatever the three reads
  // above left.
  document.ResetChildPosition();
  // && ok comes after the call, so every block is read even when an earlier one failed.
  ok = ReadBlock(document, "item_view",
                 {{"HTTPObject", &p.item_view.HTTPObject, true},
                  {"HTTPData", &p.item_view.HTTPData, false},
                  {"number", &p.item_view.number, true},
                  {"ending", &p.item_view.ending, true},
                  {"title", &p.item_view.title, true},
                  {"bidder", &p.item_view.bidder, true},
                  {"currentbid", &p.item_view.currentbid, true}}) &&
       ok;
  ok = ReadBlock(document, "bid_setup",
                 {{"HTTPObject", &p.bid_setup.HTTPObject, true},
                  {"HTTPData", &p.bid_setup.HTTPData, false},
                  {"keyexp", &p.bid_setup.keyexp, true}}) &&
       ok;
  ok = ReadBlock(document, "bid_commit",
                 {{"HTTPObject", &p.bid_commit.HTTPObject, true},
                  {"HTTPData", &p.bid_commit.HTTPData, false},
                  {"acceptedexp", &p.bid_commit.acceptedexp, false},
                  {"refusedexp", &p.bid_commit.refusedexp, false}}) &&
       ok;
  ok = ReadBlock(document, "account",
                 {{"presigninobject", &p.account.presigninobject, false},
                  {"HTTPObject", &p.account.HTTPObject, true},
                  {"HTTPData", &p.account.HTTPData, false},
                  {"signinexp", &p.account.signinexp, true}}) &&
       ok;
  return ok;
}
