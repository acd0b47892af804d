#include "velmora/net/keyring_store.hpp"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <vector>

#include "text.hpp"

namespace velmora {

namespace {

constexpr const char* kTarget = "default";
constexpr const char* kClientLibrary = "velmora";
constexpr const char* kClientVersion = "0.1.0";
constexpr const char* kEncryptedSession = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

constexpr const char* kLocked = "the keyring is locked";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

std::string error_text(const GError* error, const char* otherwise) {
  return error && error->message ? error->message : otherwise;
}

// A Secret Service client that never shows a prompt: whatever would ask the user
// (to unlock a collection, to confirm a change) fails at once instead. Nothing
// here asks on purpose; this is the guard for what the library might ask.
struct NoPromptService {
  SecretService parent;
};
struct NoPromptServiceClass {
  SecretServiceClass parent_class;
};
constexpr const char* kNoPrompt = "the keyring asked for a prompt, which is never shown";

G_DEFINE_TYPE(NoPromptService, no_prompt_service, SECRET_TYPE_SERVICE)

GVariant* refuse_prompt_sync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, kNoPrompt);
  return nullptr;
}

void refuse_prompt(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                   GAsyncReadyCallback callback, gpointer user_data) {
  g_task_report_new_error(self, callback, user_data, reinterpret_cast<gpointer>(refuse_prompt), G_IO_ERROR,
                          G_IO_ERROR_PERMISSION_DENIED, "%s", kNoPrompt);
}

GVariant* refused_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void no_prompt_service_class_init(NoPromptServiceClass* klass) {
  klass->parent_class.prompt_sync = refuse_prompt_sync;
  klass->parent_class.prompt_async = refuse_prompt;
  klass->parent_class.prompt_finish = refused_prompt_finish;
}

void no_prompt_service_init(NoPromptService*) {}

// A handle on the shared item: the Secret Service, with an encrypted session open,
// and the names that identify the item. Other programs of the platform write the
// item with other clients, so it is found by service, username and target alone,
// and it carries exactly those and `application`, with no schema attribute. A
// locked item or collection is an error: it is never unlocked from here.
class KeyringEntry {
 public:
  KeyringEntry(SecretService* service, const SigninContext& context)
      : service_(service), service_name_(context.keyring_service), account_(context.keyring_account) {}

  std::expected<std::optional<std::string>, std::string> read_secret() const {
    auto items = unlocked_items();
    if (!items) return std::unexpected(items.error());
    if (items->empty()) return std::optional<std::string>();
    SecretItem* item = items->front().get();
    g_autoptr(GError) error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error)) {
      return std::unexpected(error_text(error, "the keyring could not be read"));
    }
    g_autoptr(SecretValue) value = secret_item_get_secret(item);
    if (!value) return std::unexpected(kLocked);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string text(bytes, length);
    if (!detail::is_valid_utf8(text)) return std::unexpected("the stored secret is not UTF-8 text");
    return text;
  }

  // Replaces the secret of the item there (of every copy, should another client have
  // made two), or creates the item in the default collection.
  std::expected<void, std::string> store_secret(std::string_view text) const {
    auto items = unlocked_items();
    if (!items) return std::unexpected(items.error());
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretValue) value =
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
    for (const auto& item : *items) {
      if (!secret_item_set_secret_sync(item.get(), value, nullptr, &error)) {
        return std::unexpected(error_text(error, "the keyring item could not be written"));
      }
    }
    if (!items->empty()) return {};

    auto collection = default_collection();
    if (!collection) return std::unexpected(collection.error());
    if (!*collection) return std::unexpected("the keyring has no default collection");
    g_autoptr(GHashTable) stored_attributes = lookup_attributes();
    g_hash_table_insert(stored_attributes, g_strdup("application"), g_strdup(kClientLibrary));
    const std::string label =
        account_ + "@" + service_name_ + ":" + kTarget + " (" + kClientLibrary + " " + kClientVersion + ")";
    g_autoptr(SecretItem) created = secret_item_create_sync(collection->get(), nullptr, stored_attributes,
                                                            label.c_str(), value, SECRET_ITEM_CREATE_NONE,
                                                            nullptr, &error);
    if (!created) return std::unexpected(error_text(error, "the keyring item could not be created"));
    return {};
  }

  std::expected<void, std::string> remove() const {
    auto items = unlocked_items();
    if (!items) return std::unexpected(items.error());
    for (const auto& item : *items) {
      g_autoptr(GError) error = nullptr;
      if (!secret_item_delete_sync(item.get(), nullptr, &error)) {
        return std::unexpected(error_text(error, "the keyring item could not be deleted"));
      }
    }
    return {};
  }

 private:
  using Item = std::unique_ptr<SecretItem, ObjectUnref>;
  using Collection = std::unique_ptr<SecretCollection, ObjectUnref>;

  GHashTable* lookup_attributes() const {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service_name_.c_str()));
    g_hash_table_insert(attributes, g_strdup("username"), g_strdup(account_.c_str()));
    g_hash_table_insert(attributes, g_strdup("target"), g_strdup(kTarget));
    return attributes;
  }

  // The default collection, or none when there is none; a locked one is an error.
  std::expected<Collection, std::string> default_collection() const {
    g_autoptr(GError) error = nullptr;
    Collection collection(secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_NONE, nullptr, &error));
    if (error) return std::unexpected(error_text(error, "the keyring could not be opened"));
    if (collection && secret_collection_get_locked(collection.get())) return std::unexpected(kLocked);
    return collection;
  }

  // Every copy of the item, found without unlocking anything: a locked default
  // collection or a locked copy is an error, never "no record".
  std::expected<std::vector<Item>, std::string> unlocked_items() const {
    if (auto collection = default_collection(); !collection) return std::unexpected(collection.error());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GHashTable) attributes = lookup_attributes();
    GList* found = secret_service_search_sync(service_.get(), nullptr, attributes, SECRET_SEARCH_ALL, nullptr,
                                              &error);
    std::vector<Item> items;
    for (GList* entry = found; entry; entry = entry->next) items.emplace_back(SECRET_ITEM(entry->data));
    g_list_free(found);
    if (error) return std::unexpected(error_text(error, "the keyring could not be searched"));
    for (const Item& item : items) {
      if (secret_item_get_locked(item.get())) return std::unexpected(kLocked);
    }
    return items;
  }

  std::unique_ptr<SecretService, ObjectUnref> service_;
  std::string service_name_;
  std::string account_;
};

std::expected<KeyringEntry, std::string> open_keyring_entry(const SigninContext& context) {
  g_autoptr(GError) error = nullptr;
  SecretService* service = secret_service_open_sync(no_prompt_service_get_type(), nullptr,
                                                    SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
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
