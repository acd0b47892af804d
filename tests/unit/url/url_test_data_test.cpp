// Every entry of the web-platform-tests URL data, one test each.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "casement/url.hpp"

namespace {

using casement::Url;
using nlohmann::json;

constexpr const char* kDataPath = KIVOR_SHARED_DIR "/testdata/urltestdata.json";

bool is_surrogate_escape(std::string_view text, std::size_t at, unsigned low, unsigned high) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
  unsigned value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value >= low && value <= high;
}

// The data holds lone surrogates. A page's URL API receives each as U+FFFD (its input is a
// USVString), and the JSON reader refuses them, so they are turned into U+FFFD before reading.
std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string output;
  output.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool high = is_surrogate_escape(text, i, 0xD800, 0xDBFF);
    if (high && is_surrogate_escape(text, i + 6, 0xDC00, 0xDFFF)) {
      output.append(text.substr(i, 12));  // a pair
      i += 11;
    } else if (high || is_surrogate_escape(text, i, 0xDC00, 0xDFFF)) {
      output += "\\uFFFD";
      i += 5;
    } else {
      output += text[i];
      if (text[i] == '\\' && i + 1 < text.size()) output += text[++i];  // "\\u" is no escape
    }
  }
  return output;
}

struct DataEntry {
  std::size_t index;  // in the data file, comments included
  json fields;
};

// The entries, or the reason they could not be read (reported by the Loads test).
struct LoadedData {
  std::vector<DataEntry> entries;
  std::string error;
};

const LoadedData& loaded_data() {
  static const LoadedData data = [] {
    LoadedData loaded;
    std::ifstream file(kDataPath, std::ios::binary);
    if (!file) {
      loaded.error = std::string("cannot open ") + kDataPath;
      return loaded;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    try {
      const json all = json::parse(replace_lone_surrogate_escapes(text));
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].is_object()) loaded.entries.push_back({i, all[i]});  // strings are comments
      }
    } catch (const json::exception& error) {
      loaded.error = std::string(kDataPath) + ": " + error.what();
    }
    return loaded;
  }();
  return data;
}

std::string port_text(const Url& url) { return url.port() ? std::to_string(*url.port()) : std::string(); }

std::optional<Url> parse_entry(const json& entry) {
  const std::string input = entry.at("input");
  const json& base = entry.at("base");
  return base.is_null() ? Url::parse(input) : Url::parse(input, base.get<std::string>());
}

// How the parse of `entry` differs from what it expects; empty when it does not.
std::vector<std::string> mismatches(const json& entry) {
  const std::optional<Url> url = parse_entry(entry);
  if (entry.value("failure", false)) {
    if (url) return {"parses, as " + url->href() + "; failure expected"};
    return {};
  }
  if (!url) return {"fails to parse"};
  const std::pair<const char*, std::string> fields[] = {
      {"href", url->href()},         {"origin", url->origin()},     {"protocol", url->protocol()},
      {"username", url->username()}, {"password", url->password()}, {"host", url->host_with_port()},
      {"hostname", url->host()},     {"port", port_text(*url)},     {"pathname", url->pathname()},
      {"search", url->search()},     {"hash", url->hash()},
  };
  std::vector<std::string> found;
  for (const auto& [key, actual] : fields) {
    if (!entry.contains(key)) continue;  // only "origin" may be missing
    const std::string expected = entry.at(key);
    if (actual != expected)
      found.push_back(std::string(key) + " is \"" + actual + "\", not \"" + expected + "\"");
  }
  return found;
}

std::string describe(const json& entry) {
  const json& base = entry.at("base");
  return "input \"" + entry.at("input").get<std::string>() + "\", base " +
         (base.is_null() ? std::string("none") : "\"" + base.get<std::string>() + "\"");
}

void PrintTo(const DataEntry& entry, std::ostream* out) { *out << describe(entry.fields); }

class UrlTestData : public testing::TestWithParam<DataEntry> {};

TEST_P(UrlTestData, ParsesAsExpected) {
  const json& entry = GetParam().fields;
  const std::vector<std::string> found = mismatches(entry);
  std::ostringstream report;
  for (const std::string& mismatch : found) report << "\n  " << mismatch;
  EXPECT_TRUE(found.empty()) << describe(entry) << report.str();
}

// What the shell serializes it reads back the same: the href of every URL parses to that URL.
TEST_P(UrlTestData, HrefParsesToTheSameUrl) {
  const json& entry = GetParam().fields;
  const std::optional<Url> url = parse_entry(entry);
  if (!url) return;
  const std::optional<Url> reparsed = Url::parse(url->href());
  ASSERT_TRUE(reparsed.has_value()) << describe(entry) << ": href " << url->href() << " does not parse";
  EXPECT_EQ(*reparsed, *url) << describe(entry) << ": href " << url->href() << " parses as "
                             << reparsed->href();
}

INSTANTIATE_TEST_SUITE_P(Entries, UrlTestData, testing::ValuesIn(loaded_data().entries),
                         [](const testing::TestParamInfo<DataEntry>& info) {
                           return "entry_" + std::to_string(info.param.index);
                         });

TEST(UrlTestDataFile, Loads) {
  EXPECT_EQ(loaded_data().error, "");
  EXPECT_GT(loaded_data().entries.size(), 500u);
}

}  // namespace
