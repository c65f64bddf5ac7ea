// Steps a command-line run takes in a page between its load and its capture,
// in the browser's private world.

// The first of `selectors` that cannot be used as given, or null. A hiding
// rule must be its selector and our declaration alone: a comment or string
// left open would swallow the declaration, and a brace would add rules.
function unusableSelector(selectors, hidden) {
  for (const selector of selectors) {
    try {
      document.querySelector(selector);
    } catch {
      return selector;
    }
  }
  for (const selector of hidden) {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(hidingRule(selector));
    const rules = sheet.cssRules;
    if (rules.length !== 1 || !(rules[0] instanceof CSSStyleRule) ||
        rules[0].style.length !== 1 ||
        rules[0].style.getPropertyPriority('visibility') !== 'important') {
      return selector;
    }
  }
  return null;
}

function hidingRule(selector) {
  return selector + '{visibility:hidden!important}';
}

// Whether `el` is shown: rendered, not hidden, with a box of some size.
function isShown(el) {
  if (!el.checkVisibility({visibilityProperty: true})) return false;
  const box = el.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
}

// Resolves true once an element matching `selector` is shown, false when
// `timeMs` passes first. Changes to the document are seen as they come; a
// box that grows without one (an image that loads) at the next poll.
function waitUntilShown(selector, timeMs) {
  const anyShown = () => Array.prototype.some.call(document.querySelectorAll(selector), isShown);
  if (anyShown()) return Promise.resolve(true);
  return new Promise(resolve => {
    let observer = null, poll = 0, limit = 0;
    const end = found => {
      observer.disconnect();
      clearInterval(poll);
      clearTimeout(limit);
      resolve(found);
    };
    const look = () => { if (anyShown()) end(true); };
    observer = new MutationObserver(look);
    observer.observe(document, {subtree: true, childList: true, attributes: true});
    poll = setInterval(look, 50);
    limit = setTimeout(() => end(false), timeMs);
  });
}
