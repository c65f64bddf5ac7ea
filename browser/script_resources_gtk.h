// The browser layer's page scripts and pages: the files of browser/resources,
// compiled into the program as a GResource.
#pragma once

#include <jsc/jsc.h>

#include <string>
#include <vector>

namespace vidrelle::browser {

// The text of the resource file `name` (such as "notice-page.html").
std::string ResourceText(const char* name);

// A page script: a .js file of the resources, evaluated once per document in
// the private world under its own address, so that the engine knows the file
// and line of what runs in it.
struct PageScript {
  std::string address;
  std::string text;
};

// Every page script, in the order they are evaluated: script-errors.js last,
// whose locatedError tells a call that all of them are in place.
const std::vector<PageScript>& PageScripts();

// One call into the page scripts: the statement `call`, run as the body of an
// async function whose parameters are the call's arguments, in a world that
// holds the page scripts' functions. An exception thrown in a page script is
// reported as "<file's address>:<line>: <error>".
class ScriptCall {
 public:
  explicit ScriptCall(const char* call);

  const char* body() const { return body_.c_str(); }

  // Whether `value`, a call's answer, tells that the document's world has no
  // page scripts yet (a new document, a new web process): the call ran nothing.
  static bool ScriptsMissing(JSCValue* value);

 private:
  std::string body_;
};

}  // namespace vidrelle::browser
