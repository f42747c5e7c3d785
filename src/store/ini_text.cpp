/*
 * Parses and edits INI text held in memory, without touching files. Text is split into lines that
 * keep their line ends, so joining them gives back the same bytes, and Assign can leave other
 * lines alone. SectionEntries builds on SectionLines, while Assign works on the split lines
 * directly. Both sides use the first section with the name and the first entry of a key, so an
 * edit lands on the entry whose value is read.
 */
#include "store/ini_text.h"

#include <unordered_map>

namespace nolvik::ini {
namespace {

constexpr std::string_view kBlank = " \t\r\n";

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One physical line including its line end (none for a last line without newline).
std::vector<std::string> SplitKeepingEnds(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.emplace_back(text.substr(0, len));
    text.remove_prefix(len);
  }
  return lines;
}

// The line without its line end: LF or CR LF; a CR alone ends no line.
std::string_view Body(std::string_view line) {
  if (line.empty() || line.back() != '\n') return line;
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view LineEnd(std::string_view line) {
  return line.substr(Body(line).size());
}

// A line whose first non-blank character is '[' counts as a header, even without the closing
// bracket: "[ PortList ] x" and "[PortList" both give "PortList".
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  return Trim(line.substr(0, line.find(']')));
}

// Expects a trimmed line, since only the first character is tested for a comment mark.
bool IsContent(std::string_view trimmed) {
  return !trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#' &&
         trimmed.find('\0') == std::string_view::npos;
}

// Line indices [begin, end) of the first section with the name, begin being the line
// after its header; nullopt when there is none.
template <typename Lines>
std::optional<std::pair<size_t, size_t>> FindSection(const Lines& lines, std::string_view name) {
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    const auto found = SectionName(lines[i]);
    if (found && EqualNoCase(*found, name)) break;
  }
  if (i == lines.size()) return std::nullopt;
  size_t end = i + 1;
  while (end < lines.size() && !SectionName(lines[end])) ++end;
  return std::pair{i + 1, end};
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Added lines follow the first line end found, so a text that starts with CR LF lines gets more of
// them; a text with none gets LF.
std::string FirstLineEnd(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!LineEnd(line).empty()) return std::string(LineEnd(line));
  }
  return "\n";
}

// The line of the first entry of each key in lines [begin, end), by lower-case key.
std::unordered_map<std::string, size_t> IndexEntries(const std::vector<std::string>& lines,
                                                     size_t begin, size_t end) {
  std::unordered_map<std::string, size_t> index;
  for (size_t i = begin; i < end; ++i) {
    const std::string_view trimmed = Trim(lines[i]);
    if (!IsContent(trimmed)) continue;
    // emplace keeps the index already stored, so a repeated key points at its first entry.
    if (const auto key = KeyOfLine(trimmed)) index.emplace(Lower(*key), i);
  }
  return index;
}

void SetValue(std::string& line, const std::string& value, std::string_view eol) {
  // Everything up to the first '=' stays, spacing and letter case included: "Key = 1" set to 2
  // becomes "Key =2".
  const std::string kept = line.substr(0, line.find('=') + 1);
  // `eol` may be a view into `line`, so the new text is built in full before `line` is
  // overwritten.
  line = kept + value + std::string(eol);
}

}  // namespace

std::optional<std::string_view> KeyOfLine(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  return Trim(line.substr(0, eq));
}

std::vector<std::string> SectionLines(std::string_view text, std::string_view section) {
  const std::vector<std::string> lines = SplitKeepingEnds(text);
  std::vector<std::string> out;
  const auto range = FindSection(lines, section);
  if (!range) return out;
  for (size_t i = range->first; i < range->second; ++i) {
    const std::string_view trimmed = Trim(lines[i]);
    if (IsContent(trimmed)) out.emplace_back(trimmed);
  }
  return out;
}

std::string Assign(std::string_view text, std::string_view section,
                   std::span<const Assignment> assignments) {
  // Without this, an empty list would still append a header to a text that lacks the section.
  if (assignments.empty()) return std::string(text);
  std::vector<std::string> lines = SplitKeepingEnds(text);
  const std::string eol = FirstLineEnd(lines);
  auto range = FindSection(lines, section);
  if (!range) {
    // An unfinished last line would otherwise run together with the new header.
    if (!lines.empty() && LineEnd(lines.back()).empty()) lines.back() += eol;
    lines.push_back("[" + std::string(section) + "]" + eol);
    range = std::pair{lines.size(), lines.size()};
  }
  const auto [begin, end] = *range;
  // One index and one insertion, so that the cost grows with the file, not with the
  // file times the entries.
  const auto index = IndexEntries(lines, begin, end);
  std::vector<std::string> added;
  std::unordered_map<std::string, size_t> added_index;
  // Existing lines change in place and new ones wait in `added`, so the positions in `index` stay
  // valid throughout the loop. A new key given twice changes its waiting line: A=1 then a=2 adds
  // the single line "A=2".
  for (const Assignment& a : assignments) {
    std::string key = Lower(a.key);
    if (const auto at = index.find(key); at != index.end()) {
      std::string& line = lines[at->second];
      SetValue(line, a.value, LineEnd(line));
    } else if (const auto new_at = added_index.find(key); new_at != added_index.end()) {
      SetValue(added[new_at->second], a.value, eol);
    } else {
      added_index.emplace(std::move(key), added.size());
      added.push_back(a.key + "=" + a.value + eol);
    }
  }
  // After the section's last non-blank line, so that blank lines before the next
  // section stay where they are.
  size_t pos = end;
  while (pos > begin && Trim(lines[pos - 1]).empty()) --pos;
  // When the line before the insertion point ends the text without a line end, the first added
  // entry would be glued to it.
  if (!added.empty() && pos > 0 && LineEnd(lines[pos - 1]).empty()) lines[pos - 1] += eol;
  // For the lines [PortList], a=1, blank, [Other], begin is 1 and end is 3; the blank moves pos
  // back to 2, so a new b=2 lands right after a=1.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos), added.begin(), added.end());

  std::string out;
  out.reserve(text.size() + added.size() * 24);
  for (const std::string& line : lines) out += line;
  return out;
}

std::vector<std::pair<std::string, std::string>> SectionEntries(std::string_view text,
                                                                std::string_view section) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::unordered_map<std::string, size_t> first;
  for (const std::string& line : SectionLines(text, section)) {
    const auto key = KeyOfLine(line);
    if (!key) continue;
    std::string value(Trim(std::string_view(line).substr(line.find('=') + 1)));
    // The position is taken before the entry is added, so it is where the key's first entry will
    // lie. The lines A=1 and a=2 give (A, 1) and (a, 1): each keeps its own spelling but shares
    // the first value.
    const auto [at, inserted] = first.emplace(Lower(*key), entries.size());
    if (!inserted) value = entries[at->second].second;
    entries.emplace_back(std::string(*key), std::move(value));
  }
  return entries;
}

}  // namespace nolvik::ini
