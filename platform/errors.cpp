/*
 * Builds the wording for error reports from messages, exceptions and system error numbers. The
 * functions share no state and do not call one another, so a caller combines them, for example by
 * passing a class name from ExceptionClassName to LastResortText. Each returns its own string.
 */
#include "platform/errors.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <utility>

namespace vidrelle {

std::string ExceptionReportText(const std::string& message) {
  // The cast matters where char is signed: bytes from 0x80 up would compare as negative and get no
  // full stop.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::string LastResortText(const std::string& class_name, const std::string& module,
                           const void* address, const std::string& message) {
  // Upper-case hexadecimal, zero-padded to the width of a pointer.
  char hex[32];
  // With 8-byte pointers the width is 16, so 0x4A10 prints as 0000000000004A10.
  std::snprintf(hex, sizeof hex, "%0*llX", int(sizeof(void*) * 2),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  std::string text = "Exception " + class_name + " in module " + module + " at " + hex + ".\n";
  text += message;
  if (!message.empty() && message.back() != '.') text += '.';
  text += '\n';
  return text;
}

std::string ExceptionClassName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;

  // Drop ABI tags such as "[abi:cxx11]" that libstdc++ puts after some names.
  while (!name.empty() && name.back() == ']') {
    // Each pass cuts the last tag; a "]" without one must break, or the loop would never end.
    const size_t open = name.rfind("[abi:");
    if (open == std::string::npos) break;
    name.erase(open);
  }
  // Keep what follows the last "::" outside template arguments.
  size_t start = 0;
  // Depth keeps "a::Box<b::C>" from being cut inside its brackets: the result is "Box<b::C>", not
  // "C>".
  int depth = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') {
      ++depth;
    } else if (name[i] == '>') {
      --depth;
    } else if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      start = i + 2;
      ++i;
    }
  }
  return name.substr(start);
}

std::string SystemErrorText(int error) {
  static const std::pair<int, const char*> kTexts[] = {
      {ENOENT, "文件或文件夹不存在"},
      {EACCES, "没有访问权限"},
      {EPERM, "不允许这样操作"},
      {EROFS, "磁盘是只读的"},
      {ENOSPC, "磁盘已满"},
      {EDQUOT, "超出了磁盘配额"},
      {EFBIG, "文件太大"},
      {ENAMETOOLONG, "文件名太长"},
      {ENOTDIR, "路径中有一部分不是文件夹"},
      {EISDIR, "这是一个文件夹"},
      {ELOOP, "符号链接的层数过多"},
      {EIO, "读写磁盘时出错"},
      {EBUSY, "文件正被占用"},
      {ETXTBSY, "文件正被占用"},
      {EMFILE, "打开的文件太多"},
      {ENFILE, "打开的文件太多"},
      {ENOMEM, "内存不足"},
  };
  for (const auto& [code, text] : kTexts) {
    if (code == error) return text;
  }
  // Codes missing from the table end here.
  return std::strerror(error);
}

}  // namespace vidrelle
