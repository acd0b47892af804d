#include "velmora/net/keyring_store.hpp"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>

#include "text.hpp"

namespace velmora {

namespace {

constexpr const char* kTarget = "default";
constexpr const char* kClientLibrary = "velmora";
constexpr const char* kClientVersion = "0.1.0";
constexpr const char* kEncryptedSession = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

// Other programs of the platform write the item with other clients, so it is found by
// service, username and target alone; the schema name it was stored under does not
// matter. `application` is only written.
const SecretSchema kItemSchema = {"ir.kivor.desktop.signin.SharedRecord",
                                  SECRET_SCHEMA_DONT_MATCH_NAME,
                                  {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

std::string error_text(const GError* error, const char* otherwise) {
  return error && error->message ? error->message : otherwise;
}

// A handle on the shared item: the Secret Service, with an encrypted session open,
// and the names that identify the item.
class KeyringEntry {
 public:
  KeyringEntry(SecretService* service, const SigninContext& context)
      : service_(service), service_name_(context.keyring_service), account_(context.keyring_account) {}

  std::expected<std::optional<std::string>, std::string> read_secret() const {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GHashTable) attributes = lookup_attributes();
    g_autoptr(SecretValue) value =
        secret_service_lookup_sync(service_.get(), &kItemSchema, attributes, nullptr, &error);
    if (error) return std::unexpected(error_text(error, "the keyring could not be read"));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string text(bytes, length);
    if (!detail::is_valid_utf8(text)) return std::unexpected("the stored secret is not UTF-8 text");
    return text;
  }

  // Replaces the secret of the item there (of every copy, should another client have
  // made two), or creates the item.
  std::expected<void, std::string> store_secret(std::string_view text) const {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GHashTable) attributes = lookup_attributes();
    g_autoptr(SecretValue) value =
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
    g_autolist(SecretItem) items = secret_service_search_sync(
        service_.get(), &kItemSchema, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
    if (error) return std::unexpected(error_text(error, "the keyring could not be searched"));
    for (GList* item = items; item; item = item->next) {
      if (!secret_item_set_secret_sync(SECRET_ITEM(item->data), value, nullptr, &error)) {
        return std::unexpected(error_text(error, "the keyring item could not be written"));
      }
    }
    if (items) return {};

    g_autoptr(GHashTable) stored_attributes = lookup_attributes();
    g_hash_table_insert(stored_attributes, g_strdup("application"), g_strdup(kClientLibrary));
    const std::string label =
        account_ + "@" + service_name_ + ":" + kTarget + " (" + kClientLibrary + " " + kClientVersion + ")";
    if (!secret_service_store_sync(service_.get(), &kItemSchema, stored_attributes, SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value, nullptr, &error)) {
      return std::unexpected(error_text(error, "the keyring item could not be created"));
    }
    return {};
  }

  std::expected<void, std::string> remove() const {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GHashTable) attributes = lookup_attributes();
    // FALSE without an error means there was nothing to delete.
    if (!secret_service_clear_sync(service_.get(), &kItemSchema, attributes, nullptr, &error) && error) {
      return std::unexpected(error_text(error, "the keyring item could not be deleted"));
    }
    return {};
  }

 private:
  GHashTable* lookup_attributes() const {
    return secret_attributes_build(&kItemSchema, "service", service_name_.c_str(), "username",
                                   account_.c_str(), "target", kTarget, nullptr);
  }

  std::unique_ptr<SecretService, ObjectUnref> service_;
  std::string service_name_;
  std::string account_;
};

std::expected<KeyringEntry, std::string> open_keyring_entry(const SigninContext& context) {
  g_autoptr(GError) error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return std::unexpected(error_text(error, "the Secret Service is not available"));
  KeyringEntry entry(service, context);
  // libsecret falls back to a plain session when the service offers no other; the
  // refresh token must not cross the bus in the clear.
  const char* algorithms = secret_service_get_session_algorithms(service);
  if (!algorithms || std::strcmp(algorithms, kEncryptedSession) != 0) {
    return std::unexpected("the Secret Service offers no encrypted session");
  }
  return entry;
}

}  // namespace

std::expected<std::optional<SharedRecord>, std::string> read_shared_record(const SigninContext& context) {
  const auto entry = open_keyring_entry(context);
  if (!entry) return std::unexpected(entry.error());
  const auto text = entry->read_secret();
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<SharedRecord>();
  return decode_shared_record(**text);
}

std::expected<void, std::string> write_shared_record(const SigninContext& context, std::string_view text) {
  const auto entry = open_keyring_entry(context);
  if (!entry) return std::unexpected(entry.error());
  return entry->store_secret(text);
}

std::expected<void, std::string> delete_shared_record(const SigninContext& context) {
  const auto entry = open_keyring_entry(context);
  if (!entry) return std::unexpected(entry.error());
  return entry->remove();
}

}  // namespace velmora
