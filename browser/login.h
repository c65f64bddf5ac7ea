// A user name and password that answer a server's HTTP authentication.
#pragma once

#include <string>

namespace vidrelle::browser {

struct Login {
  std::string user, password;
};

}  // namespace vidrelle::browser
