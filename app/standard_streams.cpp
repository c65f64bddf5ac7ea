#include "app/standard_streams.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <streambuf>
#include <string>

namespace vidrelle {

namespace {

// Writes straight to a file descriptor, unbuffered like std::cerr.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    std::streamsize done = 0;
    while (done < size) {
      const ssize_t n = write(fd_, text + done, size_t(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    return done;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  int fd_;
};

int g_own_stderr = STDERR_FILENO;
int g_own_stdout = STDOUT_FILENO;

// Only a library's fatal error is told, as the last word of a run that ends.
GLogWriterOutput WriteFatalOnly(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer) {
  if (level & G_LOG_LEVEL_ERROR) {
    gchar* line = g_log_writer_format_fields(level, fields, count, FALSE);
    const std::string text = std::string(line) + "\n";
    g_free(line);
    if (write(g_own_stderr, text.data(), text.size()) < 0) return G_LOG_WRITER_UNHANDLED;
  }
  return G_LOG_WRITER_HANDLED;
}

// Moves the stream on descriptor `fd` to a descriptor of its own that no
// child inherits, and puts /dev/null in its place; -1 when it cannot.
int KeepApart(int fd) {
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (own < 0 || null < 0 || dup2(null, fd) < 0) {
    if (own >= 0) close(own);
    if (null >= 0) close(null);
    return -1;
  }
  close(null);
  return own;
}

}  // namespace

// The libraries' messages go nowhere; std::cerr keeps the real stream.
void QuietLibraries() {
  const int own = KeepApart(STDERR_FILENO);
  if (own < 0) return;  // the messages then stay where they were
  g_own_stderr = own;
  static DescriptorBuffer buffer(own);
  std::cerr.rdbuf(&buffer);
  g_log_set_writer_func(WriteFatalOnly, nullptr, nullptr);
}

void KeepStandardOutput() {
  std::cout.flush();
  const int own = KeepApart(STDOUT_FILENO);
  if (own < 0) return;
  g_own_stdout = own;
  static DescriptorBuffer buffer(own);
  std::cout.rdbuf(&buffer);
}

int OwnStandardOutput() { return g_own_stdout; }

int OwnStandardError() { return g_own_stderr; }

}  // namespace vidrelle
