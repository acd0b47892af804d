/*
 * Takes paths apart and joins them as plain text, and works out well-known directories from the
 * values in DirectorySources. Splitting into components underlies file names and normalizing;
 * resolving and confining a path are built from join_paths followed by normalize_path.
 * named_directory handles a few special names itself and looks the rest up in three constant
 * tables, whose entries lead to a variable or to a place under the home directory. Failures travel
 * up as error texts.
 */
#include "plugins/path_logic.hpp"

#include <algorithm>
#include <array>

namespace casement::detail {

namespace {

// Empty pieces are left out: "/a//b/" gives "a" and "b", and "/" gives nothing. The views point
// into `path` and are valid only as long as its text.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    // With no further slash, find returns npos; the clamp makes the rest of the path the last
    // component. The clamp below likewise keeps remove_prefix within the text.
    const auto slash = std::min(path.find('/'), path.size());
    if (slash > 0) parts.push_back(path.substr(0, slash));
    path.remove_prefix(std::min(slash + 1, path.size()));
  }
  return parts;
}

// Turns "a//b///c" into "a/b/c". One trailing slash survives: "a//" becomes "a/".
std::string fold_separators(std::string_view path) {
  std::string folded;
  for (char c : path) {
    if (c == '/' && !folded.empty() && folded.back() == '/') continue;
    folded += c;
  }
  return folded;
}

std::string in_backticks(std::string_view path) { return "`" + std::string(path) + "`"; }

}  // namespace

std::expected<std::string, std::string> file_name(std::string_view path,
                                                  std::optional<std::string_view> extension) {
  const auto parts = components(path);
  // Happens for an empty path and for one made of slashes only.
  if (parts.empty()) return std::unexpected("the path " + in_backticks(path) + " has no file name");
  std::string name(parts.back());
  if (extension) {
    std::string_view suffix = *extension;
    if (suffix.starts_with('.')) suffix.remove_prefix(1);
    // For "notes.txt" and "txt", 9 > 3 + 1 holds and the character at 9 - 3 - 1 = 5 is the dot, so
    // 5 characters remain: "notes". The size test keeps ".txt" whole instead of leaving an empty
    // name, and the dot test keeps "mytxt" whole.
    if (!suffix.empty() && name.size() > suffix.size() + 1 && name.ends_with(suffix) &&
        name[name.size() - suffix.size() - 1] == '.') {
      name.resize(name.size() - suffix.size() - 1);
    }
  }
  return name;
}

std::string parent_directory(std::string_view path) {
  // POSIX dirname, with repeated separators folded.
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // For "a//b" this leaves "a/", hence the second round of trimming.
  path = path.substr(0, slash);
  while (path.ends_with('/')) path.remove_suffix(1);
  // Empty only when nothing but slashes came before the last component, so the parent is the top:
  // "/usr" gives "/".
  return path.empty() ? "/" : fold_separators(path);
}

std::expected<std::string, std::string> extension(std::string_view path) {
  auto name = file_name(path, std::nullopt);
  if (!name) return name;
  // Only the last dot counts: "archive.tar.gz" gives "gz". A name that ends in its dot, such as
  // "notes.", has no extension either.
  const auto dot = name->rfind('.');
  // A leading dot marks a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) {
    return std::unexpected("the path " + in_backticks(path) + " has no extension");
  }
  return name->substr(dot + 1);
}

bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // {"/a", "b", "/c", "d"} gives "/c/d". The test for an empty `joined` keeps a relative first
    // part from gaining a leading slash.
    if (is_absolute_path(part) || joined.empty()) {
      joined = part;
    } else {
      joined += "/" + part;
    }
  }
  // Parts may bring their own slashes: "a/" and "b" make "a//b" first, which is folded here.
  return joined.empty() ? "." : fold_separators(joined);
}

// Uses `kept` as a stack: "/a/./b/../c" keeps a, drops b again and ends as "/a/c". A trailing
// slash is lost on the way.
std::string normalize_path(std::string_view path) {
  const bool absolute = is_absolute_path(path);
  std::vector<std::string_view> kept;
  for (auto part : components(path)) {
    if (part == ".") continue;
    if (part != "..") {
      kept.push_back(part);
    } else if (!kept.empty() && kept.back() != "..") {
      // Only a real name is cancelled by "..": "../.." has to stay as it is, since the second one
      // climbs further.
      kept.pop_back();
    } else if (!absolute) {
      kept.push_back(
          part);  // above the start of a relative path; at the top of an absolute one ".." stays there
    }
  }
  std::string normal = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) normal += '/';
    normal += kept[i];
  }
  // A relative path that cancels out, such as "a/..", means the starting directory.
  return normal.empty() ? "." : normal;
}

std::string resolve_path(const std::vector<std::string>& parts, std::string_view current_directory) {
  // The working directory goes first, so an absolute part replaces it: in "/w", {"b", "../c"}
  // gives "/w/c" and {"/x"} gives "/x".
  std::vector<std::string> all{std::string(current_directory)};
  all.insert(all.end(), parts.begin(), parts.end());
  return normalize_path(join_paths(all));
}

std::expected<std::string, std::string> path_inside(std::string_view directory, std::string_view path) {
  // Has to be refused up front: join_paths would let an absolute path replace the directory.
  if (is_absolute_path(path)) {
    return std::unexpected("the path " + in_backticks(path) + " is not relative to the directory");
  }
  // After normalizing, ".." can stand only at the front of a relative path, so looking at the
  // start is enough. "a/../../b" becomes "../b" and is refused, "a/../b" becomes "b" and passes,
  // and so does a name like "..b".
  const std::string relative = normalize_path(path);
  if (relative == ".." || relative.starts_with("../")) {
    return std::unexpected("the path " + in_backticks(path) + " leads out of the directory");
  }
  return normalize_path(join_paths({std::string(directory), relative}));
}

namespace {

struct UserDirectory {
  std::string_view name;
  std::string_view key;       // in the user-dirs file and in XDG_<KEY>_DIR
  std::string_view fallback;  // under the home directory
};

// The name asked for, the key and the folder may all differ: "Audio" reads XDG_MUSIC_DIR and falls
// back to Music.
constexpr std::array USER_DIRECTORIES{
    UserDirectory{"Desktop", "DESKTOP", "Desktop"},     UserDirectory{"Document", "DOCUMENTS", "Documents"},
    UserDirectory{"Download", "DOWNLOAD", "Downloads"}, UserDirectory{"Picture", "PICTURES", "Pictures"},
    UserDirectory{"Video", "VIDEOS", "Videos"},         UserDirectory{"Audio", "MUSIC", "Music"},
    UserDirectory{"Public", "PUBLICSHARE", "Public"},   UserDirectory{"Template", "TEMPLATES", "Templates"},
};

// The XDG base directories: a variable that holds an absolute path, else a place under the home directory.
struct BaseDirectory {
  std::string_view name;
  std::string_view variable;
  std::string_view fallback;
};

// Defined one by one because the application directories below are built on the same entries.
constexpr BaseDirectory CONFIG{"Config", "XDG_CONFIG_HOME", ".config"};
constexpr BaseDirectory DATA{"Data", "XDG_DATA_HOME", ".local/share"};
constexpr BaseDirectory LOCAL_DATA{"LocalData", "XDG_DATA_HOME", ".local/share"};
constexpr BaseDirectory CACHE{"Cache", "XDG_CACHE_HOME", ".cache"};
constexpr BaseDirectory STATE{"", "XDG_STATE_HOME", ".local/state"};  // logs go there; pages do not name it
constexpr BaseDirectory EXECUTABLE{"Executable", "XDG_BIN_HOME", ".local/bin"};

// STATE is left out, so its empty name can never match a request.
constexpr std::array BASE_DIRECTORIES{CONFIG, DATA, LOCAL_DATA, CACHE, EXECUTABLE};

// The application's own directories: its identifier under a base directory.
struct AppDirectory {
  std::string_view name;
  BaseDirectory base;
  std::string_view below;  // under the identifier
};

constexpr std::array APP_DIRECTORIES{
    AppDirectory{"AppConfig", CONFIG, ""},        AppDirectory{"AppData", DATA, ""},
    AppDirectory{"AppLocalData", LOCAL_DATA, ""}, AppDirectory{"AppCache", CACHE, ""},
    AppDirectory{"AppLog", STATE, "logs"},
};

// Works for any table whose entries have a `name`. The result points into the table, so the table
// must outlive it; an unknown name gives null.
template <class Table>
const auto* find_entry(const Table& table, std::string_view name) {
  auto found = std::ranges::find(table, name, [](const auto& entry) { return entry.name; });
  return found == table.end() ? nullptr : &*found;
}

// The XDG rules ignore a variable that is empty or holds a relative path.
std::optional<std::string> absolute_variable(const DirectorySources& sources, std::string_view variable) {
  auto value = sources.environment(variable);
  if (!value || !is_absolute_path(*value)) return std::nullopt;
  return value;
}

std::expected<std::string, std::string> home_directory(const DirectorySources& sources) {
  // HOME comes before the account's own entry, and a relative value in either is passed over.
  if (auto home = absolute_variable(sources, "HOME")) return normalize_path(*home);
  if (is_absolute_path(sources.account_home)) return normalize_path(sources.account_home);
  return std::unexpected("the home directory is not known");
}

std::expected<std::string, std::string> under_home(const DirectorySources& sources, std::string_view below) {
  auto home = home_directory(sources);
  if (!home) return home;
  return join_paths({*home, std::string(below)});
}

// Tries the environment variable, then the user-dirs entry, then the fixed folder under the home
// directory; a relative path moves the search on to the next source.
std::expected<std::string, std::string> user_directory(const UserDirectory& entry,
                                                       const DirectorySources& sources) {
  const std::string variable = "XDG_" + std::string(entry.key) + "_DIR";
  if (auto value = absolute_variable(sources, variable)) return normalize_path(*value);
  if (auto listed = sources.user_dir(entry.key); listed && is_absolute_path(*listed)) {
    return normalize_path(*listed);
  }
  return under_home(sources, entry.fallback);
}

std::expected<std::string, std::string> base_directory(const BaseDirectory& entry,
                                                       const DirectorySources& sources) {
  // When the variable decides, the home directory is not needed, so an unknown home is no error
  // then.
  if (auto value = absolute_variable(sources, entry.variable)) return normalize_path(*value);
  return under_home(sources, entry.fallback);
}

}  // namespace

// Names are matched exactly, including case. Errors from the helpers are returned as they are.
std::expected<std::string, std::string> named_directory(std::string_view name,
                                                        const DirectorySources& sources) {
  if (name == "Home") return home_directory(sources);
  if (name == "Temp") return normalize_path(absolute_variable(sources, "TMPDIR").value_or("/tmp"));
  // Has no fallback, unlike the temporary directory above.
  if (name == "Runtime") {
    auto runtime = absolute_variable(sources, "XDG_RUNTIME_DIR");
    if (!runtime) return std::unexpected("the Runtime directory is not known: XDG_RUNTIME_DIR is not set");
    return normalize_path(*runtime);
  }
  if (name == "Font") {
    // Follows XDG_DATA_HOME; without it, the fonts are in .local/share/fonts under the home
    // directory.
    auto data = base_directory(DATA, sources);
    if (!data) return data;
    return join_paths({*data, "fonts"});
  }
  if (name == "Resource") {
    if (!is_absolute_path(sources.executable_directory)) {
      return std::unexpected("the directory of the running program is not known");
    }
    return normalize_path(sources.executable_directory);
  }
  if (const auto* base = find_entry(BASE_DIRECTORIES, name)) return base_directory(*base, sources);
  if (const auto* user = find_entry(USER_DIRECTORIES, name)) return user_directory(*user, sources);
  if (const auto* app = find_entry(APP_DIRECTORIES, name)) {
    // join_paths skips empty parts, so without this check an application with no identifier would
    // be given the shared base directory itself.
    if (sources.identifier.empty()) return std::unexpected("the application has no identifier");
    auto base = base_directory(app->base, sources);
    if (!base) return base;
    // An empty `below` is skipped in the same way: AppConfig ends at the identifier, as in
    // /home/u/.config/demo, while AppLog goes on to /home/u/.local/state/demo/logs.
    return join_paths({*base, sources.identifier, std::string(app->below)});
  }
  return std::unexpected("unknown directory `" + std::string(name) + "`");
}

}  // namespace casement::detail
