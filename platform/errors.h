// Texts of the two error reports: the default report that every handler's
// uncaught exception reaches, and the last-resort report of main.
#pragma once

#include <exception>
#include <string>

namespace vidrelle {

// The message with "." appended when it is not empty and its last byte sorts
// after "." (bytes of multi-byte characters always do).
std::string ExceptionReportText(const std::string& message);

// "Exception %s in module %s at %p.\n" + message (with "." unless empty or
// already ending in ".") + "\n".
std::string LastResortText(const std::string& class_name, const std::string& module,
                           const void* address, const std::string& message);

// The exception's class name without namespaces, e.g. "EConvertError".
std::string ExceptionClassName(const std::exception& e);

// Why a file could not be used, for a system error number: in Chinese for the
// errors a user meets with files, else the system's own description.
std::string SystemErrorText(int error);

// Why a path that is a device, a pipe or a folder cannot be read or written as a file.
inline constexpr char kNotRegularFileText[] = "不是普通文件（可能是设备、管道或文件夹）";

}  // namespace vidrelle
