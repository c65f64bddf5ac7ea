// The linter's rules for the page scripts (tests/check_page_scripts.sh runs it
// where it is installed). They run in the browser's private world as classic
// scripts, evaluated once per document: what one file uses of another is
// named in its /* global */ comment, and a file's own functions may be used
// by other files or by the C++ side only.
const browserGlobals = Object.fromEntries([
  'addEventListener', 'clearInterval', 'clearTimeout', 'CSSStyleRule', 'CSSStyleSheet',
  'document', 'DOMException', 'getComputedStyle', 'innerHeight', 'innerWidth',
  'MutationObserver', 'performance', 'removeEventListener', 'requestAnimationFrame',
  'scrollTo', 'scrollX', 'scrollY', 'setInterval', 'setTimeout', 'window',
].map(name => [name, 'readonly']));

export default [
  {
    files: ['**/*.js'],
    languageOptions: {ecmaVersion: 2022, sourceType: 'script', globals: browserGlobals},
    linterOptions: {reportUnusedDisableDirectives: 'error'},
    rules: {
      'complexity': ['error', 12],
      'eqeqeq': 'error',
      'max-lines': ['error', 350],
      'no-redeclare': 'error',
      'no-shadow': 'error',
      'no-undef': 'error',
      'no-unreachable': 'error',
      'no-unused-vars': ['error', {vars: 'local'}],
      'no-var': 'error',
      'prefer-const': 'error',
    },
  },
];
