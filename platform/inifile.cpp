#include "platform/inifile.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/numbers.h"
#include "platform/read_file.h"

namespace vidrelle {

namespace {

// Longer values are cut, so a settings file reads the same as it always has:
// the files were first read through a buffer of 2048 bytes, its NUL included.
constexpr size_t kMaxValueLength = 2047;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// Names and values lose the spaces and tabs around them.
std::string Trim(const std::string& text) { return vidrelle::Trim(text, " \t"); }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// One line of the file: its text without the break, and the break itself
// ("\r\n", "\n" or "" for a last line without one), kept so that a rewrite
// reproduces every untouched line byte for byte.
struct Line {
  std::string text;
  std::string end;
};

std::vector<Line> SplitLines(const std::string& data) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < data.size()) {
    const size_t lf = data.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back({data.substr(start), ""});
      break;
    }
    size_t text_end = lf;
    if (text_end > start && data[text_end - 1] == '\r') --text_end;
    lines.push_back(
        {data.substr(start, text_end - start), data.substr(text_end, lf + 1 - text_end)});
    start = lf + 1;
  }
  return lines;
}

// The line's text as parsed: without a UTF-8 byte order mark on the first line.
std::string ParsedText(const std::vector<Line>& lines, size_t index) {
  const std::string& text = lines[index].text;
  if (index == 0 && text.compare(0, 3, kUtf8Bom) == 0) return text.substr(3);
  return text;
}

// "[Name]" lines; the name runs to the last "]" and is trimmed.
bool ParseSection(const std::string& text, std::string& name) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() != '[') return false;
  const size_t close = trimmed.rfind(']');
  if (close == std::string::npos || close == 0) return false;
  name = Trim(trimmed.substr(1, close - 1));
  return true;
}

// "key=value" lines; comment lines (";") are never keys.
bool ParseKey(const std::string& text, std::string& key, std::string& value) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return false;
  const size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return false;
  key = Trim(trimmed.substr(0, equals));
  value = Trim(trimmed.substr(equals + 1));
  return true;
}

// The lines [first, last) of the first section with that name, first being
// the line after its header. False when the file has no such section.
bool FindSection(const std::vector<Line>& lines, const std::string& section, size_t& first,
                 size_t& last) {
  std::string name;
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    if (ParseSection(ParsedText(lines, i), name) && SameName(name, section)) break;
  }
  if (i == lines.size()) return false;
  first = i + 1;
  for (last = first; last < lines.size(); ++last) {
    if (ParseSection(ParsedText(lines, last), name)) break;
  }
  return true;
}

std::optional<std::string> FindValue(const std::string& data, const std::string& section,
                                     const std::string& key) {
  const std::vector<Line> lines = SplitLines(data);
  size_t first = 0;
  size_t last = 0;
  if (!FindSection(lines, Trim(section), first, last)) return std::nullopt;
  const std::string wanted = Trim(key);
  std::string name;
  std::string value;
  for (size_t i = first; i < last; ++i) {
    if (ParseKey(ParsedText(lines, i), name, value) && SameName(name, wanted)) return value;
  }
  return std::nullopt;
}

std::string StripQuotes(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The break new lines get: CR LF unless the file already breaks its lines with LF alone.
std::string LineEndFor(const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    if (!line.end.empty()) return line.end;
  }
  return "\r\n";
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  int error = 0;
  const std::optional<std::string> data = ReadWholeFile(path_, error);
  if (!data) return fallback;
  const std::optional<std::string> value = FindValue(*data, section, key);
  if (!value) return fallback;
  std::string text = StripQuotes(*value);
  if (text.size() > kMaxValueLength) text.resize(kMaxValueLength);
  return text;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
  return ParseIntOr(ReadString(section, key, ""), fallback);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  const std::string unable = "Unable to write to " + path_;
  int error = 0;
  std::optional<std::string> data = ReadWholeFile(path_, error);
  // A missing file is created; one that exists but cannot be read is not overwritten.
  if (!data && error != ENOENT) throw EIniFileException(unable);
  if (!data) data.emplace();

  std::vector<Line> lines = SplitLines(*data);
  const std::string eol = LineEndFor(lines);
  const std::string section_name = Trim(section);
  const std::string key_name = Trim(key);

  size_t first = 0;
  size_t last = 0;
  if (FindSection(lines, section_name, first, last)) {
    size_t insert_at = first;
    bool replaced = false;
    std::string name;
    std::string old_value;
    for (size_t i = first; i < last; ++i) {
      if (!ParseKey(ParsedText(lines, i), name, old_value)) continue;
      if (SameName(name, key_name)) {
        lines[i].text = name + "=" + value;
        replaced = true;
        break;
      }
      insert_at = i + 1;
    }
    if (!replaced) {
      // The line before the new one may be the file's last and lack a break.
      if (lines[insert_at - 1].end.empty()) lines[insert_at - 1].end = eol;
      lines.insert(lines.begin() + std::ptrdiff_t(insert_at), Line{key_name + "=" + value, eol});
    }
  } else {
    if (!lines.empty()) {
      if (lines.back().end.empty()) lines.back().end = eol;
      if (!Trim(lines.back().text).empty()) lines.push_back({"", eol});
    }
    lines.push_back({"[" + section_name + "]", eol});
    lines.push_back({key_name + "=" + value, eol});
  }

  std::string output;
  output.reserve(data->size() + key_name.size() + value.size() + section_name.size() + 8);
  for (const Line& line : lines) {
    output += line.text;
    output += line.end;
  }
  try {
    AtomicFile file(path_);
    file.Write(output.data(), output.size());
    file.Commit();
  } catch (const std::system_error&) {
    throw EIniFileException(unable);
  }
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace vidrelle
