// Why a picture was not saved, told to the user in plain words.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace vidrelle::capture {

class SaveError : public std::runtime_error {
 public:
  // Each kind has one message in SaveErrorMessage's table.
  enum class Kind {
    Cancelled,        // the user stopped the capture: nothing to tell
    TooLargeForJpeg,  // width x height
    TooLargeForBmp,   // width x height
    TooLargeForWebp,  // width x height
    OutOfMemory,      // width x height, when known
    FolderNotWritable,
    DiskFull,
    NoAnswer,         // seconds waited
    ProcessEnded,     // the page's process ended during the capture
    PageChanged,      // another page came in the view during the capture
    NotARegularFile,  // the chosen name is a device, a pipe or a folder: file
    FileReadOnly,     // the chosen file exists and may not be written: file
    NoElement,        // no element matches the selector: reason
    BadSelector,      // the selector in reason is not a CSS selector
    EmptyElement,     // the element the selector in reason finds has no area in the page
    ClipOutsidePage,  // the rectangle asked for lies outside the page of width x height
    Other,            // reason
  };

  explicit SaveError(Kind kind, std::string reason = {});
  // A failure that names the page's size.
  static SaveError ForPage(Kind kind, int64_t width, int64_t height);
  Kind kind;
  int64_t width = 0;
  int64_t height = 0;
  int seconds = 0;
  std::string folder;  // of the chosen file
  std::string file;    // the chosen file
  std::string reason;  // the failure's own text
};

// JPEG stores sides of at most this many pixels.
inline constexpr int64_t kJpegMaxSide = 65500;

// The SaveError for whatever the capture or the writing of the file at `path`
// raised: a SaveError as it is, the others by their type and system error number.
SaveError ToSaveError(std::exception_ptr error, const std::string& path);

// The message for the user; empty for a cancel, which is not told.
std::string SaveErrorMessage(const SaveError& error);

}  // namespace vidrelle::capture
