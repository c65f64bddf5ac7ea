// Each call into the private world is one body made of several of these files
// and a last statement that calls a function of theirs; the engine names the
// call's body, not the file, in an error. This gives an error thrown while the
// call runs the address and line of the file it comes from, in the form the
// engine uses for a script it cannot parse, so that the error's text names them.

// `body`: the body's address; `files`: [address, first line in the body] of each
// file, in the body's order; `end`: the first line after them. An error from
// elsewhere stays as it is.
function locatedError(error, body, files, end) {
  if (!error || error.sourceURL !== body || !(error.line < end)) return error;
  let at = files[0];
  for (const file of files) {
    if (error.line >= file[1]) at = file;
  }
  return `${at[0]}:${error.line - at[1] + 1}: ${error}`;
}
