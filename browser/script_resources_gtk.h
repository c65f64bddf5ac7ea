// The browser layer's page scripts and pages: the files of browser/resources,
// compiled into the program as a GResource.
#pragma once

#include <initializer_list>
#include <string>

namespace vidrelle::browser {

// The text of the resource file `name` (such as "ended-page.html").
std::string ResourceText(const char* name);

// One call into the page scripts: the declarations of `files` (resource names),
// then the statement `call`, run as the body of an async function whose
// parameters are the call's arguments. An exception thrown while it runs is
// reported as "<file's address>:<line>: <error>".
class ScriptCall {
 public:
  ScriptCall(std::initializer_list<const char*> files, const char* call);

  const char* body() const { return body_.c_str(); }
  // The address of the body, which the engine names in its own errors: that of
  // its first file, whose lines are the body's first.
  const char* source_uri() const { return source_uri_.c_str(); }

 private:
  std::string body_;
  std::string source_uri_;
};

}  // namespace vidrelle::browser
