// Reading and editing INI text in memory: "[Section]" headers, "key=value" lines,
// comments starting with ';' or '#'. Section names and keys compare without regard to
// ASCII case, keys trimmed. Edits keep every byte they do not have to change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolvik::ini {

struct Assignment {
  std::string key;
  std::string value;
};

// The section's content lines in file order, trimmed of white space; blank lines,
// comments and lines holding a zero byte are left out. Lines without '=' are kept, as
// a caller listing keys decides what to do with them.
std::vector<std::string> SectionLines(std::string_view text, std::string_view section);

// Every entry of the section in file order: its key and the value, trimmed, of the first
// entry for that key.
std::vector<std::pair<std::string, std::string>> SectionEntries(std::string_view text,
                                                                std::string_view section);

// The key of a content line: the text before the first '=', trimmed; nullopt when the
// line has no '=' or starts with it.
std::optional<std::string_view> KeyOfLine(std::string_view line);

// `text` with each assignment applied in turn: the first entry for the key gets the new
// value, or a line is added at the end of the section; the section is appended when the
// text has none.
std::string Assign(std::string_view text, std::string_view section,
                   std::span<const Assignment> assignments);

}  // namespace nolvik::ini
