#!/bin/sh
# Checks the program's page scripts: each parses (node --check), also as a
# classic script, which is how the engine evaluates it once per document; then,
# where a linter is installed, it has its say.
# Usage: check_page_scripts.sh NODE LINT_CONFIG FILE...
set -u
node=$1
config=$2
shift 2
if ! [ -x "$node" ]; then
  echo "node is needed to check the page scripts (Debian's nodejs package)" >&2
  exit 1
fi
status=0
for file in "$@"; do
  "$node" --check "$file" || status=1
  "$node" -e 'new (require("vm").Script)(require("fs").readFileSync(process.argv[1], "utf8"),
                                         {filename: process.argv[1]})' "$file" || status=1
done
if command -v eslint >/dev/null 2>&1; then
  # From the config's folder: files outside it would only be warned about.
  # Paths given from here are made whole first, as the linter runs there.
  case $config in /*) ;; *) config=$PWD/$config ;; esac
  for file do
    case $file in /*) ;; *) file=$PWD/$file ;; esac
    set -- "$@" "$file"
    shift
  done
  (cd "$(dirname "$config")" && eslint --max-warnings 0 --config "$config" "$@") || status=1
fi
exit $status
