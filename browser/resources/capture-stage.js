// The capture stage: what a whole-page capture changes in a page, in the
// browser's private world, and the three steps the capture calls.
//
// The stage lives in the private world's global object, which the page cannot
// see and which lasts as long as the document. beginStage defines it when the
// page has anything to stage; settleStage and endStage find it there.
//
// The rule for each kind of element, for as long as the capture lasts:
// - sticky: shown once, where it stands in the flow when the page is not
//   scrolled past it (made relative, its offsets auto);
// - fixed, anchored to the top or the middle of the view (a full-height side
//   column too): shown where it stands when the page is at its top left, at
//   every scroll position (shifted against the scroll), so the tiles agree and
//   it appears once;
// - fixed, anchored to the bottom of the view: shown where the page's last
//   screen shows it, at the bottom of the page, at the left;
// - fixed and covering the whole view (a backdrop): left alone, so it is behind
//   every tile;
// - elements that turn fixed while the page scrolls (a header pinned past a
//   point): hidden while fixed, since the page's top shows them in place, unless
//   anchored to the bottom (then as above); sticky ones as sticky. One that is
//   no longer fixed is shown as the page has it;
// - scroll positions inside pinned elements stay as the page's top shows them;
// - native lazy images and frames load at once; content that scripts reveal
//   when it comes into view is brought in by one walk through the page before
//   the capture (a page that brings nothing in when scrolled a view down gets
//   none), which then waits, within bounds, until that content has loaded and
//   shown; every place waits until the images in view are complete and
//   decoded, and, on a page that changes itself when scrolled, its scroll
//   handlers have run;
// - on a page whose content scrolls in a box, all of this holds for the box
//   (see capture-stage-box.js): it is what the walk scrolls, and what stands
//   beside it moves with its content.

/* global contentState, findScrollBox, frames, newBox, newStage, nextFrame, root, scrollAndHear, scrollAtOnce,
   scrollBoxAtOnce, settleView, viewHeight, walkPage */

// Stages the page when it has anything to stage; true when it has. The stage
// is left in the private world for settleStage and endStage. `selector`: the
// part of the page the capture is after, or ''.
async function beginStage({stopMs, totalMs, quietMs, selector}) {
  if (globalThis.vidrelleStage) globalThis.vidrelleStage.end();
  const stage = newStage({stopMs, totalMs, quietMs});
  stage.selector = selector;
  stage.observer = new MutationObserver(records => stage.note(records));
  stage.observer.observe(document.documentElement, {
    subtree: true, childList: true, attributes: true, attributeOldValue: true,
    attributeFilter: ['src', 'srcset', 'class', 'style'],
  });
  try {
    // Right after loading, the engine may draw no frame for a while, and nothing
    // that reacts to scrolling runs until it does.
    stage.open();
    const live = () => nextFrame(Math.max(0, Math.min(stopMs, stage.left())));
    if (!await findStaged(stage, live)) {
      stage.end();
      return false;
    }
    globalThis.vidrelleStage = stage;
    stage.startHolding();
    // The look made changes of ours (sticky elements in the flow): they are no
    // change of the page.
    stage.forget();
    if (stage.boxAlone) {
      // Nothing to wait for: the box alone is staged.
      stage.place();
      stage.close();
      return true;
    }
    await live();
    loadLazyAtOnce(stage);
    stage.forget();
    if (stage.waiting) stage.reactive = stage.brings = true;
    else if (!stage.reactive) await changesWhenScrolled(stage);
    if (stage.brings) {
      await walkPage(stage);
    } else {
      // Nothing comes in on scrolling: what loads, loads where it stands.
      await settleView(stage, true, 0, false, stage.stopMs);
    }
    stage.place();
    stage.forget();
    stage.close();
  } catch (e) {
    stage.end();
    throw e;
  }
  return true;
}

// Looks at the page from its top for anything to stage; true when it has any.
// `live`: waits for the engine's next frame, within the bounds.
async function findStaged(stage, live) {
  if (scrollX || scrollY) {
    // What the page pins depends on where it is: look at it from its top.
    scrollAtOnce(0, 0);
    await live();
    await frames();
  }
  const boxed = findScrollBox(stage.selector);
  if (boxed) {
    // Snapping would move the box off the places the capture asks for.
    stage.setStyle(boxed, 'scroll-snap-type', 'none');
    stage.box = newBox(boxed);
    if (boxed.scrollTop) {
      scrollBoxAtOnce(stage.box, 0);
      await live();
      await frames();
    }
  }
  if (stage.scan()) return true;
  if (stage.box) {
    // With nothing else to stage and no script, nothing changes as it scrolls.
    stage.boxAlone = !document.scripts.length;
    return true;
  }
  if (!stage.banner || !document.scripts.length) return false;
  // A page with nothing to stage may still pin its header by script once
  // scrolled.
  await live();
  return changesWhenScrolled(stage);
}

// Whether the page changes itself when scrolled a view down in a way the
// capture must follow: a script that loads or reveals content as it comes into
// view, or pins a header. A change that brings nothing (a bar's classes) is
// not followed. Back at the top, the page's own scroll handlers have run before
// anything is drawn.
async function changesWhenScrolled(stage) {
  const box = stage.box;
  if (box ? box.el.scrollHeight <= box.height : root().scrollHeight <= viewHeight()) return false;
  const before = contentState(stage);
  const pinned = stage.fixed.size;
  stage.collect();  // what changed before the scroll did not come of it
  const limit = Math.max(0, Math.min(stage.stopMs, stage.left()));
  await scrollAndHear(box, box ? box.height : viewHeight(), limit);
  await frames();
  if (stage.collect() > 0) {
    stage.restyles = true;
    stage.scan();
    if (contentState(stage) !== before) stage.brings = true;
    stage.reactive = stage.brings || stage.fixed.size > pinned;
  }
  await scrollAndHear(box, 0, limit);
  await frames();
  return stage.reactive;
}

// Native lazy images and frames load at once; their attribute is put back at the end.
function loadLazyAtOnce(stage) {
  for (const el of document.querySelectorAll('img[loading], iframe[loading]')) {
    if (el.getAttribute('loading').toLowerCase() !== 'lazy') continue;
    stage.loading.set(el, el.getAttribute('loading'));
    el.setAttribute('loading', 'eager');
  }
}

// Keeps the stage in place after the capture has scrolled: shifts what is
// fixed, and waits, within the bounds, for the view to show what it should.
// False when there is no stage.
async function settleStage() {
  const stage = globalThis.vidrelleStage;
  if (!stage) return false;
  stage.open();
  stage.place();
  stage.forget();
  // A page that changes itself when scrolled has run its scroll handlers at
  // each place, as a plain view would show it, before it is drawn.
  await settleView(stage, false, 0, stage.reactive || stage.restyles);
  stage.place();
  stage.forget();
  stage.close();
  return true;
}

// Puts the page back as it was.
function endStage() {
  if (globalThis.vidrelleStage) globalThis.vidrelleStage.end();
  return true;
}
