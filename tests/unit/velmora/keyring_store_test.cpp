// The keyring operations against a real gnome-keyring on a private session bus that
// these tests start themselves, so the keyring of whoever runs them is never touched.
#include "velmora/net/keyring_store.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <cstdlib>
#include <map>
#include <sstream>

#include "signin_fixtures.hpp"
#include "test_support.hpp"

namespace velmora {
namespace {

using velmora_test::ChildCommand;
using velmora_test::ChildProcess;
using velmora_test::PrivateBus;
using velmora_test::PrivateSecretService;
using velmora_test::TempDir;

// Together with the target "default", these two values are what the other client searches by, so
// they must equal the ones the store writes.
constexpr const char* kService = "ir.kivor.desktop.signin";
constexpr const char* kAccount = "shared";

// What secret-tool, another client of the Secret Service, finds or does.
struct SecretToolResult {
  int exit_code;
  std::string output;
};

// Runs secret-tool to its end and returns its exit code and output. Its input is closed even when
// there is nothing to send, so a command that reads a secret from it meets the end of input
// instead of waiting.
SecretToolResult secret_tool(std::vector<std::string> arguments, std::optional<std::string> input = {}) {
  arguments.insert(arguments.begin(), "secret-tool");
  ChildCommand command{arguments};
  command.pipe_stdin = true;
  command.capture_output = true;
  ChildProcess tool(command);
  if (input) tool.write_stdin(*input);
  tool.close_stdin();
  // Reading to the end comes before waiting for the exit, because a child blocked on a full output
  // pipe would not exit.
  std::string output = tool.read_to_end();
  return {tool.wait(), std::move(output)};
}

// Another client stores the shared item with only the three attributes that name it.
void store_as_another_client(const std::string& secret) {
  ASSERT_EQ(secret_tool({"store", "--label=written elsewhere", "service", kService, "username", kAccount,
                         "target", "default"},
                        secret)
                .exit_code,
            0);
}

// The items under the three naming attributes, as another client sees them: their
// count and the fields ("label", "secret", "attribute.service", ...) of the last.
struct FoundItems {
  // With several items, fields of the same name overwrite one another, so the fields describe a
  // single item just when the count is 1.
  int count = 0;
  std::map<std::string, std::string> fields;
};

FoundItems find_as_another_client() {
  const auto result =
      secret_tool({"search", "--all", "service", kService, "username", kAccount, "target", "default"});
  FoundItems found;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    // secret-tool starts an item with its object path in brackets, so these lines give the count.
    if (line.starts_with("[/")) ++found.count;
    // Splits at the first " = ", so a value may contain the separator itself: "label = a = b"
    // gives the key "label" and the value "a = b".
    if (const auto equals = line.find(" = "); equals != std::string::npos) {
      found.fields[line.substr(0, equals)] = line.substr(equals + 3);
    }
  }
  return found;
}

class KeyringStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PrivateSecretService::get().ready()) << "the private gnome-keyring did not come up";
    // An item left by an earlier test would spoil the counts, so each test starts from an empty
    // slot. This relies on deletion succeeding when nothing is stored.
    ASSERT_TRUE(delete_shared_record(context_).has_value());
  }

  // The stored record; a keyring failure fails the test.
  std::optional<SharedRecord> read_record() const {
    // The result has two layers: the outer one tells whether the keyring answered, the inner one
    // whether it had a valid record. Keeping them apart stops a broken keyring from passing as "no
    // record".
    auto read = read_shared_record(context_);
    if (!read) {
      ADD_FAILURE() << "the keyring failed: " << read.error();
      return std::nullopt;
    }
    return *read;
  }

  static SharedRecord make_record(const char* token) {
    auto record = new_shared_record("user-1", token);
    EXPECT_TRUE(record.has_value());
    // EXPECT does not leave the function, so a default record is returned when the texts were
    // refused; the test has already failed by then.
    return record.value_or(SharedRecord{});
  }

  // Declared before the context, which is built from its path, because members are initialised in
  // the order of declaration.
  TempDir signin_dir_;
  const SigninContext context_ = new_signin_context(signin_dir_.path());
};

TEST_F(KeyringStoreTest, WritesTheItemAndReadsItBack) {
  const SharedRecord record = make_record("first-token-0123456");
  ASSERT_TRUE(write_shared_record(context_, encode_shared_record(record)).has_value());

  EXPECT_EQ(read_record(), record);

  FoundItems found = find_as_another_client();
  EXPECT_EQ(found.count, 1);
  // The label contains the version text, so this expectation has to follow a change of it.
  EXPECT_EQ(found.fields["label"], "shared@ir.kivor.desktop.signin:default (velmora 0.1.0)");
  EXPECT_EQ(found.fields["secret"], encode_shared_record(record));
  EXPECT_EQ(found.fields["attribute.service"], kService);
  EXPECT_EQ(found.fields["attribute.username"], kAccount);
  EXPECT_EQ(found.fields["attribute.target"], "default");
  EXPECT_EQ(found.fields["attribute.application"], "velmora");
}

// The attributes of the one item that carries the three names, as the Secret
// Service itself holds them.
std::string attributes_on_the_bus() {
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Two calls are needed: the search returns object paths, and the attributes are then read as a
  // property of the first path found.
  const auto found = velmora_test::call_secret_service(
      bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.SearchItems",
      {"{'service': 'ir.kivor.desktop.signin', 'username': 'shared', 'target': 'default'}"});
  const auto start = found.output.find("'/");
  if (start == std::string::npos) return "no item: " + found.output;
  // Cuts out the text between the quotes. With the opening quote at 10 and the closing one at 15,
  // it takes 15 - 10 - 1 = 4 characters from position 11, such as "/a/b".
  const std::string path = found.output.substr(start + 1, found.output.find('\'', start + 1) - start - 1);
  return velmora_test::call_secret_service(bus, path, "org.freedesktop.DBus.Properties.Get",
                                           {"org.freedesktop.Secret.Item", "Attributes"})
      .output;
}

// Comparing the whole dictionary also catches an additional attribute, which the field checks of
// the first test would let through.
TEST_F(KeyringStoreTest, TheItemCarriesExactlyTheFourAttributes) {
  ASSERT_TRUE(write_shared_record(context_, encode_shared_record(make_record("first-token-0123456"))));
  EXPECT_EQ(attributes_on_the_bus(),
            "(<{'application': 'velmora', 'service': 'ir.kivor.desktop.signin', 'target': 'default', "
            "'username': 'shared'}>,)\n");
}

TEST_F(KeyringStoreTest, OverwritingKeepsOneItem) {
  ASSERT_TRUE(write_shared_record(context_, encode_shared_record(make_record("first-token-0123456"))));
  const SharedRecord second = make_record("second-token-012345");
  ASSERT_TRUE(write_shared_record(context_, encode_shared_record(second)));

  EXPECT_EQ(read_record(), second);
  EXPECT_EQ(find_as_another_client().count, 1);
}

TEST_F(KeyringStoreTest, DeletingRemovesTheItemAndDeletingNothingSucceeds) {
  ASSERT_TRUE(write_shared_record(context_, encode_shared_record(make_record("first-token-0123456"))));
  ASSERT_TRUE(delete_shared_record(context_).has_value());

  EXPECT_EQ(read_record(), std::nullopt);
  EXPECT_EQ(find_as_another_client().count, 0);
  EXPECT_TRUE(delete_shared_record(context_).has_value());
}

// The foreign item lacks the "application" attribute. Reading, replacing and deleting must
// therefore match on the three names; a write that matched on all four would leave two items.
TEST_F(KeyringStoreTest, FindsAndReplacesAnItemAnotherClientStoredWithTheThreeNamesOnly) {
  const SharedRecord theirs = make_record("their-token-0123456");
  store_as_another_client(encode_shared_record(theirs));
  EXPECT_EQ(read_record(), theirs);

  const SharedRecord ours = make_record("our-token-012345678");
  ASSERT_TRUE(write_shared_record(context_, encode_shared_record(ours)));
  FoundItems found = find_as_another_client();
  EXPECT_EQ(found.count, 1);
  EXPECT_EQ(found.fields["secret"], encode_shared_record(ours));

  ASSERT_TRUE(delete_shared_record(context_).has_value());
  EXPECT_EQ(find_as_another_client().count, 0);
}

class StoredTextTest : public KeyringStoreTest, public testing::WithParamInterface<const char*> {};

TEST_P(StoredTextTest, AStoredTextThatIsNotAValidRecordReadsAsNone) {
  store_as_another_client(GetParam());
  // read_record fails the test on a keyring error, so this also shows that an invalid text counts
  // as a successful read without a record.
  EXPECT_EQ(read_record(), std::nullopt);
  EXPECT_EQ(find_as_another_client().count, 1) << "the reader leaves the item alone";
}

// The texts fail for different reasons: no JSON at all, a token of ten bytes, and version 2.
INSTANTIATE_TEST_SUITE_P(Texts, StoredTextTest,
                         testing::Values("not json", R"({"v":1,"user_id":"u1","refresh_token":"tenbytes.."})",
                                         R"({"v":2,"user_id":"u1","refresh_token":"abcdefgh12345678"})"));

// The bytes ff and fe cannot occur in UTF-8. Unlike the invalid records above, such a secret is
// reported in the outer layer, as an error with a text.
TEST_F(KeyringStoreTest, AStoredSecretThatIsNotUtf8IsAnError) {
  store_as_another_client("abc\xff\xfe");
  const auto read = read_shared_record(context_);
  ASSERT_FALSE(read.has_value());
  EXPECT_FALSE(read.error().empty());
}

// The three operations in a process whose session bus the test chose, one line each;
// a failure counts only with a text of its own.
template <class Result>
const char* outcome(const Result& result, const char* success) {
  // Uses just the truth value and error(), so it serves the read result and the two results
  // without a value alike.
  if (!result) return result.error().empty() ? "error without text" : "error";
  return success;
}

// The bus address comes from the environment, so a separate process can be given another bus
// without disturbing this one's.
const velmora_test::HelperMode kKeyringCalls("keyring-calls", [] {
  const SigninContext context = new_signin_context("/nonexistent");
  const auto read = read_shared_record(context);
  std::cout << "read: " << outcome(read, read && *read ? "record" : "none") << "\n";
  const auto record = new_shared_record("user-1", "abcdefgh12345678");
  std::cout << "write: " << outcome(write_shared_record(context, encode_shared_record(*record)), "ok")
            << "\n";
  std::cout << "delete: " << outcome(delete_shared_record(context), "ok") << "\n";
  return 0;
});

// Each failure of the keyring itself is an error, never "no record".
TEST(KeyringWithoutServiceTest, EveryOperationFailsWhenNoSecretServiceIsOnTheBus) {
  // This bus accepts connections but nobody on it provides the Secret Service, so the failure
  // comes after connecting.
  PrivateBus empty_bus;
  ASSERT_FALSE(empty_bus.address().empty());
  const auto result = velmora_test::run_to_end(
      velmora_test::helper_command("keyring-calls", {{"DBUS_SESSION_BUS_ADDRESS", empty_bus.address()}}));
  // The whole output is compared, so "error without text" on one of the lines would fail as well.
  EXPECT_EQ(result.output, "read: error\nwrite: error\ndelete: error\n");
}

TEST(KeyringWithoutServiceTest, EveryOperationFailsWithoutASessionBus) {
  TempDir temp;
  // The socket path lies in a fresh temporary directory where nothing listens, so here connecting
  // itself fails.
  const std::string nowhere = "unix:path=" + (temp.path() / "no-bus").string();
  const auto result = velmora_test::run_to_end(
      velmora_test::helper_command("keyring-calls", {{"DBUS_SESSION_BUS_ADDRESS", nowhere}}));
  EXPECT_EQ(result.output, "read: error\nwrite: error\ndelete: error\n");
}

}  // namespace
}  // namespace velmora
