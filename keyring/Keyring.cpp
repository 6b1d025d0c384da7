/*
 * Stores, finds and removes one password per account in the desktop's Secret Service through
 * libsecret's blocking calls. Each public call opens the service (only when a session bus is
 * known), builds the location and user attributes as bus-safe text, and runs the matching
 * libsecret call under the shared cancellable. Results are told apart by order: a cancel from
 * Cancel reads Unavailable, while a dismissed prompt or a locked collection reads Refused. The
 * small deleters hand GLib objects to unique_ptr, so each return path frees them.
 */
#include "keyring/Keyring.h"

#include <libsecret/secret.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// Built once on first use; the attribute with a null name ends the list, so items match on
// location and user alone.
const SecretSchema& AccountSchema() {
  static const SecretSchema schema = {
      .name = "org.quorrel.Account",
      .flags = SECRET_SCHEMA_NONE,
      .attributes = {{"location", SECRET_SCHEMA_ATTRIBUTE_STRING},
                     {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      .reserved = 0, .reserved1 = nullptr, .reserved2 = nullptr, .reserved3 = nullptr,
      .reserved4 = nullptr, .reserved5 = nullptr, .reserved6 = nullptr, .reserved7 = nullptr,
  };
  return schema;
}

// D-Bus carries UTF-8 only, while user ids and locations are the site's
// bytes: any other text goes as "hex:" and its bytes in hex, and so does a
// text that starts with "hex:" itself, so that two accounts never share an
// item.
std::string BusText(const std::string& bytes) {
  constexpr std::string_view kHex = "hex:";
  // An empty text is valid UTF-8 and lacks the prefix, so it goes unchanged.
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr) &&
      bytes.compare(0, kHex.size(), kHex) != 0) {
    return bytes;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(kHex);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // High nibble first: byte 0xAB gives 0xAB >> 4 = 10, so 'a', then 0xAB & 0x0F = 11, so 'b'.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct FreeError {
  void operator()(GError* error) const { g_error_free(error); }
};
struct FreeTable {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct FreeItems {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
struct FreeValue {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ServicePtr = std::unique_ptr<SecretService, Unref>;
using ErrorPtr = std::unique_ptr<GError, FreeError>;

// Null when no bus is known or libsecret set an error; the error is freed on both paths.
ServicePtr OpenService(GCancellable* cancel) {
  if (!Keyring::SessionBusKnown()) return nullptr;
  GError* error = nullptr;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, &error));
  ErrorPtr owned(error);
  return error == nullptr ? std::move(service) : nullptr;
}

// Owns the attribute texts as well as the table that points at them.
struct Attributes {
  // The table has no free functions, so it copies nothing and points into location_ and user_.
  // Those are declared before table, so they are built first and destroyed after it.
  Attributes(const std::string& location, const std::string& user)
      : location_(BusText(location)), user_(BusText(user)), table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table.get(), const_cast<char*>("location"), location_.data());
    g_hash_table_insert(table.get(), const_cast<char*>("user"), user_.data());
  }
  std::string location_;
  std::string user_;
  std::unique_ptr<GHashTable, FreeTable> table;
};

}  // namespace

// Either a non-empty bus address, or a socket at $XDG_RUNTIME_DIR/bus.
bool Keyring::SessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat info {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

Keyring::Keyring() : cancel_(g_cancellable_new()) {}
Keyring::~Keyring() { g_object_unref(cancel_); }
// The cancellable is never reset, so after this every call on this Keyring ends as Unavailable.
void Keyring::Cancel() { g_cancellable_cancel(cancel_); }

Keyring::Result Keyring::Probe() { return OpenService(cancel_) ? Result::Done : Result::Unavailable; }

Keyring::Result Keyring::Store(const std::string& location, const std::string& user,
                               const std::string& password) {
  const ServicePtr service = OpenService(cancel_);
  if (!service) return Result::Unavailable;
  const Attributes attributes(location, user);
  const std::string label = "Quorrel: " + BusText(user) + " at " + BusText(location);
  const std::unique_ptr<SecretValue, FreeValue> value(
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
  GError* error = nullptr;
  // Written to the default collection; an item with the same attributes is replaced.
  const gboolean stored = secret_service_store_sync(service.get(), &AccountSchema(), attributes.table.get(),
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                                    cancel_, &error);
  const ErrorPtr owned(error);
  if (stored) return Result::Done;
  // This check comes before the error's own test: G_IO_ERROR_CANCELLED with our cancellable
  // untouched can only come from a dismissed prompt.
  if (g_cancellable_is_cancelled(cancel_)) return Result::Unavailable;
  // A dismissed unlock prompt ends as a cancellation or a locked collection.
  if (error != nullptr && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                           g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))) {
    return Result::Refused;
  }
  return Result::Unavailable;
}

Keyring::Result Keyring::Lookup(const std::string& location, const std::string& user, std::string& password) {
  const ServicePtr service = OpenService(cancel_);
  if (!service) return Result::Unavailable;
  const Attributes attributes(location, user);
  GError* error = nullptr;
  // Asks libsecret to unlock (which may prompt) and to load the secrets in the same search.
  const std::unique_ptr<GList, FreeItems> items(secret_service_search_sync(
      service.get(), &AccountSchema(), attributes.table.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), cancel_, &error));
  const ErrorPtr owned(error);
  if (g_cancellable_is_cancelled(cancel_)) return Result::Unavailable;
  if (error != nullptr) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? Result::Refused : Result::Unavailable;
  }
  // A null list means no item matched. Only the first match is read.
  if (!items) return Result::NotFound;
  auto* item = static_cast<SecretItem*>(items->data);
  // An item still locked after the search: its unlock was refused.
  if (secret_item_get_locked(item)) return Result::Refused;
  const std::unique_ptr<SecretValue, FreeValue> value(secret_item_get_secret(item));
  // An item unlocked but without a loaded secret is also read as Refused.
  if (!value) return Result::Refused;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // The length is passed, so zero bytes inside the password are kept.
  password.assign(bytes, length);
  return Result::Done;
}

Keyring::Result Keyring::Remove(const std::string& location, const std::string& user) {
  const ServicePtr service = OpenService(cancel_);
  if (!service) return Result::Unavailable;
  const Attributes attributes(location, user);
  GError* error = nullptr;
  const gboolean removed =
      secret_service_clear_sync(service.get(), &AccountSchema(), attributes.table.get(), cancel_, &error);
  const ErrorPtr owned(error);
  if (removed) return Result::Done;
  if (g_cancellable_is_cancelled(cancel_)) return Result::Unavailable;
  // With no error, clearing found nothing to remove.
  if (error == nullptr) return Result::NotFound;
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? Result::Refused : Result::Unavailable;
}
