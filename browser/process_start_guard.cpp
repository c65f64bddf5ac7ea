#include "browser/process_start_guard.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "browser/engine_faults_gtk.h"

namespace vidrelle::browser {
namespace {

std::atomic<int> g_answered{0};

using RecvMsg = ssize_t (*)(int, msghdr*, int);

RecvMsg RealRecvMsg() {
  static const RecvMsg real = reinterpret_cast<RecvMsg>(dlsym(RTLD_NEXT, "recvmsg"));
  return real;
}

bool SocketOption(int fd, int option, int expected) {
  int value = 0;
  socklen_t length = sizeof value;
  return getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 && value == expected;
}

// The engine's read of a process's number: one byte with room for the
// sender's credentials, on a packet socket that passes them.
bool IsProcessNumberRead(int fd, const msghdr* message, size_t control_room) {
  return message && message->msg_iovlen == 1 && message->msg_iov &&
         message->msg_iov[0].iov_len == 1 && message->msg_control &&
         control_room >= CMSG_SPACE(sizeof(ucred)) && SocketOption(fd, SO_TYPE, SOCK_SEQPACKET) &&
         SocketOption(fd, SO_PASSCRED, 1);
}

}  // namespace

int ProcessStartsAnswered() { return g_answered.load(); }

}  // namespace vidrelle::browser

// Every receive of the program passes here; only an end without credentials
// on the engine's number socket is answered.
extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
  using namespace vidrelle::browser;
  const RecvMsg real = RealRecvMsg();
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  const size_t control_room = message ? message->msg_controllen : 0;
  const ssize_t received = real(fd, message, flags);
  // Workaround of an engine fault (engine_faults_gtk.h), from the version it
  // was seen in: an older engine reads no process number this way.
  if (!EngineHasKnownFaults() || received != 0 || message->msg_controllen != 0 ||
      !IsProcessNumberRead(fd, message, control_room)) {
    return received;
  }
  std::memset(message->msg_control, 0, control_room);
  message->msg_controllen = CMSG_SPACE(sizeof(ucred));
  cmsghdr* header = CMSG_FIRSTHDR(message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_CREDENTIALS;
  header->cmsg_len = CMSG_LEN(sizeof(ucred));
  const ucred credentials{kNoProcess, getuid(), getgid()};
  std::memcpy(CMSG_DATA(header), &credentials, sizeof credentials);
  g_answered.fetch_add(1);
  return received;
}
