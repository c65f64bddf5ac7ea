// Each page script is evaluated once per document under its own address, so
// the engine knows the file and line of an error thrown in it. This gives such
// an error its address and line in the form the engine uses for a script it
// cannot parse, so that the error's text names them. An error from elsewhere
// (a call's own statement) stays as it is.
//
// Evaluated after the other page scripts: a call that finds locatedError finds
// them all.
function locatedError(error) {
  const address = error && error.sourceURL;
  if (typeof address !== 'string' || !address.startsWith('resource:///vidrelle/browser/')) {
    return error;
  }
  return `${address}:${error.line}: ${error}`;
}
