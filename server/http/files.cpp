/*
 * Turns a request path into a reply from one flat folder of page files. A path first passes a
 * check of its characters and its ending, and only then reaches the file system, so a refused name
 * costs no disk access. When "/" finds no index.html, the reply is an HTML table built from the
 * core's current drive states. File contents are not kept between requests: a file is opened and
 * read whole for each reply.
 */
#include "http/files.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nolvikd::web {
namespace {

constexpr std::pair<const char*, const char*> kTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain; charset=utf-8"},
    {".woff2", "font/woff2"},
};

// The type of a file the page is made of; nothing for any other name.
const char* TypeOf(const std::string& path) {
  for (const auto& [ext, type] : kTypes) {
    // The strict comparison demands at least one character before the ending. "/a.mjs" does not
    // match ".js", because its last three characters are "mjs", so the order of the table does not
    // matter.
    if (path.size() > std::strlen(ext) &&
        path.compare(path.size() - std::strlen(ext), std::string::npos, ext) == 0) {
      return type;
    }
  }
  return nullptr;
}

// The page's files lie flat in the web root: "/name.ext" of letters, digits, '-', '_' and
// '.', not hidden, with a type of the page's. Whatever else a root holds (a build tree's
// own files, a folder) is never served.
bool PageFilePath(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path[1] == '.') return false;
  for (size_t i = 1; i < path.size(); ++i) {
    char c = path[i];
    // A second '/' fails here, which keeps the path to one name inside the root. The cast is
    // needed because isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
      return false;
  }
  return TypeOf(path) != nullptr;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string FindWebRoot(const std::string& installed) {
  std::error_code ec;
  // The link names the running binary, whatever the working directory is: /x/bin/prog leads to
  // /x/bin/web. With the error_code overloads a failure falls through to the installed folder
  // instead of throwing.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = exe.parent_path() / "web";
    if (std::filesystem::is_directory(beside, ec)) return beside.string();
  }
  return installed;
}

Files::Files(const Core& core, std::string root) : core_(core), root_(std::move(root)) {}

Response Files::Serve(const std::string& request_path) const {
  std::string path = request_path == "/" ? "/index.html" : request_path;
  if (!PageFilePath(path)) return ErrorReply(http::status::not_found, "no such file");
  // The leading '/' must go: joining an absolute path with operator/ would replace the root
  // instead of extending it.
  std::filesystem::path file = std::filesystem::path(root_) / path.substr(1);
  std::ifstream in(file, std::ios::binary);
  std::error_code ec;
  // On Linux a directory can be opened as a stream, so a good stream alone does not prove a
  // regular file.
  if (!in || !std::filesystem::is_regular_file(file, ec)) {
    // Only "/" falls back to the drive list; "/index.html" asked for by name gets the 404.
    if (request_path == "/") return DrivePage();
    return ErrorReply(http::status::not_found, "no such file");
  }
  std::ostringstream body;
  body << in.rdbuf();
  Response r{http::status::ok, 11};
  // TypeOf cannot return null here, since PageFilePath has already required a known ending.
  r.set(http::field::content_type, TypeOf(path));
  r.set(http::field::cache_control, "no-cache");
  r.body() = body.str();
  r.prepare_payload();
  return r;
}

Response Files::DrivePage() const {
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>nolvikd</title></head><body>"
      "<h1>Drives</h1><table><tr><th>name</th><th>address</th><th>state</th></tr>";
  for (size_t i = 0; i < core_.drives().size(); ++i) {
    const DriveInfo& d = core_.drives()[i];
    html += "<tr><td>" + Escape(d.name) + "</td><td>" + Escape(d.address) + "</td><td>" +
            StateName(core_.Latest(static_cast<int>(i)).state) + "</td></tr>";
  }
  html += "</table><p><a href=\"/api/v1/drives\">/api/v1/drives</a></p></body></html>";
  Response r{http::status::ok, 11};
  r.set(http::field::content_type, "text/html; charset=utf-8");
  r.set(http::field::cache_control, "no-store");
  r.body() = std::move(html);
  r.prepare_payload();
  return r;
}

}  // namespace nolvikd::web
