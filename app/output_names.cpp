/*
 * Settles which addresses a run loads and which files its pictures go to. CompleteAddresses joins
 * the listed addresses to those given directly and has CheckAddresses judge the whole. That check
 * and OutputPath both take {name} from SafeFileName, so a clash found beforehand is the clash that
 * writing would meet; a change to the naming affects both. The checks return "" when all is well,
 * else a message for the user.
 */
#include "app/output_names.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "app/quoted.h"
#include "browser/address.h"
#include "platform/ascii.h"
#include "platform/errors.h"
#include "platform/utf8.h"

namespace vidrelle {

namespace {

// A javascript: address runs its script in the page already open and loads
// none: in a view of its own it never gives a page, and the wait would run out.
bool IsScriptAddress(const std::string& address) {
  // Completed and lowered first, so "JavaScript:" in any case is recognised.
  return AsciiLower(browser::CompleteAddress(address)).rfind("javascript:", 0) == 0;
}

// The engine takes addresses as UTF-8: one that is not neither loads nor fails,
// and the wait would run out.
bool IsValidUtf8(const std::string& text) {
  return text.find('\0') == std::string::npos &&
         g_utf8_validate_len(text.data(), text.size(), nullptr);
}

bool Holds(const std::string& pattern, const char* field) {
  return pattern.find(field) != std::string::npos;
}

// The length of the UTF-8 character at `at` when it is printable and not
// ASCII (from U+00A0: no C1 control), else 0.
size_t PrintableUtf8Length(const std::string& text, size_t at) {
  uint32_t code = 0;
  const size_t length = Utf8CharAt(text, at, code);
  return code >= 0xA0 ? length : 0;
}

// FNV-1a: the same on every machine and every run.
uint32_t NameHash(const std::string& text) {
  uint32_t hash = 2166136261u;
  // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which would
  // change the hash between machines. The product wraps at 32 bits, as unsigned arithmetic does.
  for (char c : text) hash = (hash ^ uint8_t(c)) * 16777619u;
  return hash;
}

}  // namespace

// Checks what needs the whole list: each address, and that no two pictures
// would go to the same file.
std::string CheckAddresses(const CaptureRequest& request) {
  if (request.addresses.empty()) return "缺少要保存的网页地址";
  for (const std::string& address : request.addresses) {
    if (IsScriptAddress(address)) {
      return "地址 " + Quoted(address) +
             " 不可用：javascript: 地址只在已打开的网页中运行脚本，不载入网页，无法保存";
    }
    if (!IsValidUtf8(address)) {
      return "地址 " + Quoted(address) + " 不可用：含有不是 UTF-8 文字的字节，浏览器无法载入";
    }
  }
  // Tested before the fields: "-" holds neither {width} nor {n}, so the later tests would wrongly
  // advise changing the file name.
  if (request.ToStandardOutput() && (request.addresses.size() > 1 || request.widths.size() > 1)) {
    return "--output - 只能写一张图片：请只给一个地址和一个宽度";
  }
  if (request.widths.size() > 1 && !Holds(request.output, "{width}")) {
    return "给了多个宽度时，文件名中须含 {width}，否则各宽度的图片会写进同一个文件";
  }
  if (request.addresses.size() < 2 || Holds(request.output, "{n}")) return "";
  if (!Holds(request.output, "{name}")) {
    return "给了多个地址时，文件名中须含 {n} 或 {name}，否则各地址的图片会写进同一个文件";
  }
  std::map<std::string, const std::string*> seen;
  for (const std::string& address : request.addresses) {
    const auto [at, added] = seen.emplace(SafeFileName(address), &address);
    if (!added) {
      return "地址 " + Quoted(*at->second) + " 和 " + Quoted(address) + " 的 {name} 都是 " +
             Quoted(at->first) + "，图片会写进同一个文件；请在文件名中加上 {n}";
    }
  }
  return "";
}

std::string OutputPath(const std::string& pattern, int number, const std::string& address,
                       int width, int part) {
  const std::pair<std::string, std::string> fields[] = {{"{n}", std::to_string(number)},
                                                        {"{name}", SafeFileName(address)},
                                                        {"{width}", std::to_string(width)},
                                                        {"{k}", std::to_string(part)}};
  std::string path;
  for (size_t at = 0; at < pattern.size();) {
    bool replaced = false;
    for (const auto& [field, value] : fields) {
      if (pattern.compare(at, field.size(), field) == 0) {
        path += value;
        at += field.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) path += pattern[at++];
  }
  return path;
}

std::string SafeFileName(const std::string& address) {
  std::string text = Trim(address, " \t\r\n");
  // The scheme says nothing of the page.
  const size_t scheme = text.find("://");
  if (scheme != std::string::npos && scheme > 0 && text.find_first_of("/?#") > scheme) {
    text.erase(0, scheme + 3);
  }
  // Letters, digits, "-", "_", "." and printable non-ASCII characters stay;
  // any run of other bytes becomes one "_".
  std::string name;
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.') {
      name += c;
      ++at;
    } else if (const size_t length = PrintableUtf8Length(text, at)) {
      name += text.substr(at, length);
      at += length;
    } else {
      // "_" itself also comes through here, so it merges with replaced neighbours: "a_/b" gives
      // "a_b".
      if (name.empty() || name.back() != '_') name += '_';
      ++at;
    }
  }
  // Dropping outer dots means that no name starts as a hidden file or is "..". An address of such
  // characters alone leaves nothing and becomes "page".
  name = Trim(name, "._");
  if (name.empty()) return "page";
  if (name.size() <= kMaxSafeNameBytes) return name;
  char hash[16];
  // Hashes the whole address as given, so long addresses that differ only after the cut still get
  // different endings, barring a hash collision.
  std::snprintf(hash, sizeof hash, "-%08x", unsigned(NameHash(address)));
  // The hash text takes 9 bytes, "-" and eight digits. name[keep] is the first byte cut off; while
  // it is a UTF-8 continuation byte the cut would split a character, so it moves back. The result
  // never exceeds kMaxSafeNameBytes.
  size_t keep = kMaxSafeNameBytes - std::strlen(hash);
  while (keep > 0 && (uint8_t(name[keep]) & 0xC0) == 0x80) --keep;  // a whole character
  return name.substr(0, keep) + hash;
}

std::vector<std::string> ReadAddressList(std::istream& in) {
  std::vector<std::string> addresses;
  for (std::string line; std::getline(in, line);) {
    // Trimming "\r" lets lists with Windows line ends work.
    line = Trim(line, " \t\r\v\f");
    // Only a leading "#" marks a comment, so the fragment in "a.com/#top" is kept.
    if (!line.empty() && line[0] != '#') addresses.push_back(line);
  }
  return addresses;
}

std::string CompleteAddresses(CaptureRequest& request) {
  if (!request.input.empty()) {
    std::vector<std::string> listed;
    if (request.input == "-") {
      listed = ReadAddressList(std::cin);
    } else {
      std::ifstream file(request.input, std::ios::binary);
      if (!file) {
        return "无法读取地址列表 " + Quoted(request.input) + "：" + std::strerror(errno);
      }
      listed = ReadAddressList(file);
    }
    // A list without addresses is an error even when others were given directly.
    if (listed.empty()) return "地址列表 " + Quoted(request.input) + " 中没有地址";
    // Listed addresses follow the direct ones, and the check runs on the joined list because two
    // names may clash across both sources.
    request.addresses.insert(request.addresses.end(), listed.begin(), listed.end());
    request.input.clear();  // read once
  }
  return CheckAddresses(request);
}

std::string AddressToLoad(const std::string& given, const std::string& folder,
                          const std::string& home) {
  namespace fs = std::filesystem;
  const std::string address = Trim(given, " \t\r\n\v\f");
  if (address.empty() || address[0] == '/' || browser::HasScheme(address)) {
    return browser::CompleteAddress(address);
  }
  fs::path path;
  if (address == "~" || address.rfind("~/", 0) == 0) {
    if (home.empty()) return browser::CompleteAddress(address);
    // The limit of 2 skips "~/", but for "~" alone it gives 1, the end of the text; substr(2)
    // would throw there.
    path = fs::path(home) / address.substr(std::min<size_t>(address.size(), 2));
  } else {
    path = fs::path(folder) / address;
  }
  std::error_code error;
  // A relative name is a file only if one exists: "example.com" is completed as an address unless
  // the folder holds a regular file so named. A failed lookup counts as no file.
  if (!fs::is_regular_file(path, error)) return browser::CompleteAddress(address);
  return browser::FileUri(fs::weakly_canonical(path, error).string());
}

std::string AddressToLoad(const std::string& given) {
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  const char* home = std::getenv("HOME");
  // Without HOME the text is empty, and "~/" addresses are then completed like any other. A null
  // pointer must not reach std::string.
  return AddressToLoad(given, folder, home ? home : "");
}

std::string PrepareOutputFolder(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(path).parent_path();
  // A bare name such as "a.png" has no parent path and goes to the current folder.
  if (folder.empty()) folder = ".";
  std::error_code error;
  // Creates missing parents too; a folder that already exists is no error.
  fs::create_directories(folder, error);
  if (error) {
    return "无法建立图片的文件夹 " + Quoted(folder.string()) + "：" +
           SystemErrorText(error.value());
  }
  if (!fs::is_directory(folder, error)) {
    return "图片的文件夹 " + Quoted(folder.string()) + " 不是文件夹";
  }
  // Adding a file to a folder needs both write and search permission.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return "无法写入图片的文件夹 " + Quoted(folder.string()) + "：" + SystemErrorText(errno);
  }
  return "";
}

}  // namespace vidrelle
