#include "namefold/redirects.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// An entry of the server's tree as the log's renames left it.
struct Node {
  Bytes originalName;  // before the log's first rename of it
  Bytes name;          // after its last
  Node* parent = nullptr;
  bool directory = false;
  std::map<Bytes, std::unique_ptr<Node>> children;  // by name
  std::vector<std::unique_ptr<Node>> replaced;      // children a rename took the name of
};

// The names of path, repeated slashes read as one.
std::vector<Bytes> PathNames(std::string_view path) {
  std::vector<Bytes> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) names.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

class Tree {
 public:
  void Rename(const LoggedRename& rename) {
    Node* folder = &root_;
    for (const Bytes& name : PathNames(rename.folder)) {
      folder = Child(folder, name);
      folder->directory = true;
    }
    Node* entry = Child(folder, rename.oldName);
    std::unique_ptr<Node> moved = std::move(folder->children[rename.oldName]);
    folder->children.erase(rename.oldName);
    std::unique_ptr<Node>& place = folder->children[rename.newName];
    if (place) folder->replaced.push_back(std::move(place));
    place = std::move(moved);
    entry->name = rename.newName;
    entry->directory = entry->directory || rename.directory;
  }

  // Calls visit(node) for every node that was renamed and did not end where it started.
  template <typename Visit>
  void ForEachMoved(Visit visit) const { VisitMoved(root_, visit); }

 private:
  Node* Child(Node* folder, const Bytes& name) {
    std::unique_ptr<Node>& child = folder->children[name];
    if (!child) {
      child = std::make_unique<Node>();
      child->originalName = child->name = name;
      child->parent = folder;
    }
    return child.get();
  }

  template <typename Visit>
  static void VisitMoved(const Node& node, Visit& visit) {
    for (const auto& child : node.replaced) VisitMoved(*child, visit);
    for (const auto& [name, child] : node.children) VisitMoved(*child, visit);
    if (node.parent && node.name != node.originalName) visit(node);
  }

  Node root_;
};

Bytes OriginalPath(const Node& node) {
  return node.parent->parent ? OriginalPath(*node.parent) + "/" + node.originalName
                             : "/" + node.originalName;
}

Bytes CurrentPath(const Node& node) {
  return node.parent->parent ? CurrentPath(*node.parent) + "/" + node.name : "/" + node.name;
}

// A move of an address (a path from the site's root, "/" first).
struct Move {
  Bytes from, to;
  bool folder;
};

// The bytes that need no escape in either format's patterns and strings.
bool IsPlain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '/' || c == '-' || c == '~' || c == ',' || c == ':' || c == '@' ||
         c == '&' || c == '=' || c == '!';
}

void AppendHexEscape(Bytes& out, std::string_view prefix, unsigned char c) {
  out += prefix;
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// path as a regular expression (PCRE) matching exactly its bytes, written so that
// Apache takes it as one unquoted word.
Bytes RegexOf(std::string_view path) {
  static constexpr std::string_view kMeta = "\\^$.|?*+()[]{}";
  Bytes regex;
  for (char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (IsPlain(byte)) {
      regex += c;
    } else if (kMeta.find(c) != std::string_view::npos) {
      regex += '\\';
      regex += c;
    } else {
      AppendHexEscape(regex, "\\x", byte);
    }
  }
  return regex;
}

// A percent-encoded address as an Apache substitution: "%" would start a
// back-reference.
Bytes ApacheSubstitution(const Bytes& encoded) {
  Bytes substitution;
  for (char c : encoded) {
    if (c == '%') substitution += '\\';
    substitution += c;
  }
  return substitution;
}

// "(?:/[^/?\s]*){n}": the first n names of a request line's path, as sent.
Bytes RequestNames(std::size_t n, std::string_view notName) {
  return "(?:/[^/?" + Bytes(notName) + "]*){" + std::to_string(n) + "}";
}

void WriteApache(const std::vector<Move>& moves, Bytes& out) {
  out += "RewriteEngine On\n";
  for (const Move& move : moves) {
    const Bytes pattern = RegexOf(std::string_view(move.from).substr(1));
    const Bytes target = ApacheSubstitution(PercentEncodePath(move.to));
    const char* escape = target.find('%') != Bytes::npos ? "NE," : "";
    if (!move.folder) {
      out += "RewriteRule ^" + pattern + "$ " + target + " [R=301," + escape + "L]\n";
      continue;
    }
    // The rest of the path is taken from the request line as the browser sent it.
    out += "RewriteCond %{THE_REQUEST} ^\\S+\\s" +
           RequestNames(PathNames(move.from).size(), "\\s") + "(/[^?\\s]*)?\n";
    out += "RewriteRule ^" + pattern + "(/.*)?$ " + target + "%1 [R=301,NE,L]\n";
  }
}

// path as an nginx location: quoted where it holds more than plain bytes.
Bytes NginxLocation(std::string_view path) {
  if (std::all_of(path.begin(), path.end(), [](char c) { return IsPlain(c) || c == '.'; })) {
    return Bytes(path);
  }
  Bytes quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

void WriteNginx(const std::vector<Move>& moves, Bytes& out) {
  std::set<Bytes> exact;  // nginx refuses two locations of one path
  for (const Move& move : moves) {
    const Bytes target = PercentEncodePath(move.to);
    if (!move.folder) {
      if (!exact.insert(move.from).second) continue;
      out += "location = " + NginxLocation(move.from) + " { return 301 " + target + "; }\n";
      continue;
    }
    // The rest of the address comes from the request as the browser sent it.
    out += "location ^~ " + NginxLocation(move.from + "/") + " {\n";
    out += "    if ($request_uri ~ \"^" + RequestNames(PathNames(move.from).size(), "") +
           "(.*)$\") { return 301 " + target + "$1; }\n}\n";
    if (exact.insert(move.from).second) {
      out += "location = " + NginxLocation(move.from) + " { return 301 " + target +
             "$is_args$args; }\n";
    }
  }
}

// The path below root ("/" first), or nothing for a path outside it.
std::optional<Bytes> BelowRoot(const Bytes& path, const Bytes& root) {
  if (root == "/") return path;
  if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
      path[root.size()] != '/') {
    return std::nullopt;
  }
  return path.substr(root.size());
}

}  // namespace

std::optional<RedirectFormat> RedirectFormatNamed(std::string_view name) {
  if (name == "apache") return RedirectFormat::kApache;
  if (name == "nginx") return RedirectFormat::kNginx;
  return std::nullopt;
}

Bytes PercentEncodePath(std::string_view path) {
  Bytes encoded;
  for (char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (IsPlain(byte) || c == '.' || c == '*' || c == '(' || c == ')' || c == '+') {
      encoded += c;
    } else {
      AppendHexEscape(encoded, "%", byte);
    }
  }
  return encoded;
}

RedirectRules WriteRedirects(const RenameLogContents& log, std::string_view webRoot,
                             RedirectFormat format) {
  RedirectRules result;
  Tree tree;
  for (const LoggedRename& rename : log.renames) {
    if (rename.confirmed) {
      tree.Rename(rename);
    } else {
      ++result.unconfirmed;
    }
  }
  Bytes root = "/";
  for (const Bytes& name : PathNames(webRoot)) root += (root.size() > 1 ? "/" : "") + name;

  std::vector<Move> moves;
  std::set<Bytes> from;  // one rule per old address: the first wins
  tree.ForEachMoved([&](const Node& node) {
    const std::optional<Bytes> oldPath = BelowRoot(OriginalPath(node), root);
    const std::optional<Bytes> newPath = BelowRoot(CurrentPath(node), root);
    if (!oldPath || !newPath) {
      ++result.outside;
      return;
    }
    if (from.insert(*oldPath).second) moves.push_back({*oldPath, *newPath, node.directory});
  });
  // Files first, then folders, the deepest first; each in the order of their paths.
  std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
    if (a.folder != b.folder) return !a.folder;
    if (!a.folder) return a.from < b.from;
    const std::size_t depthA = std::count(a.from.begin(), a.from.end(), '/');
    const std::size_t depthB = std::count(b.from.begin(), b.from.end(), '/');
    return depthA != depthB ? depthA > depthB : a.from < b.from;
  });
  result.rules = moves.size();
  if (format == RedirectFormat::kApache) {
    WriteApache(moves, result.text);
  } else {
    WriteNginx(moves, result.text);
  }
  return result;
}
