// Two entries in the page's context menu hand the page to the native host
// "snagwick.newnode", which passes it on to Tallowmere (and starts it when it
// is not running). The page goes as the browser shows it: its own single-file
// archive, or its document and visible text as they are now, so a page behind
// a login or changed by the user arrives as the user sees it. One source for
// Chromium and Firefox; Firefox has no single-file archive, so its archive
// entry hands over the address and Tallowmere loads the page again.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const HOST = "snagwick.newnode";

// The type code decides how the page is kept: 8 a single-file web archive,
// 7 the page's document with its text (loaded again by Tallowmere).
const ENTRIES = [
  {id: "snagwick-archive", title: "Save page to Tallowmere as a web archive", kind: "archive", type: 8},
  {id: "snagwick-text", title: "Save page to Tallowmere with its text", kind: "text", type: 7},
];

// Bytes per native message before base64 (2 MiB in the message): far below
// the 4 GB that Chromium and Firefox let an extension send to its host, and
// under the 4 MiB the host takes; few enough messages that their cost does
// not count, small enough that the host decodes one while the next travels.
// A multiple of 3, so that each part's base64 is a slice of the whole's.
const CHUNK_BYTES = 3 * 512 * 1024;
const PART_CHARS = CHUNK_BYTES / 3 * 4;
// Bytes encoded at once: one call of the encoder for several parts (one call
// per part took several times as long), yet a text far below the longest
// the engine holds (about 512 million characters) for any page taken.
const ENCODE_BYTES = 16 * CHUNK_BYTES;

// The times of the last capture's stages, [stage, milliseconds since 1970],
// for the capture benchmark, which lines them up with the host's and the
// program's.
globalThis.captureStages = [];
function stage(name) {
  globalThis.captureStages.push([name, performance.timeOrigin + performance.now()]);
}

const canArchive = Boolean(api.pageCapture && api.pageCapture.saveAsMHTML);

function notify(message) {
  api.notifications.create({
    type: "basic",
    iconUrl: api.runtime.getURL("icons/48.png"),
    title: "Tallowmere",
    message,
  });
}

function tellFailure(answer) {
  if (answer.unreachable)
    notify("The page could not be handed to Tallowmere: " + answer.error +
           ". Is Tallowmere installed with its browser bridge?");
  else
    notify("Tallowmere did not take the page: " + answer.error);
}

// Sends one capture by address to the host. Resolves to the host's answer, or
// to {error: ...} when the host is missing or refuses; the user is told either way.
async function capture(address, title, type) {
  let answer;
  try {
    answer = await api.runtime.sendNativeMessage(HOST, {list: [address, title], type});
  } catch (err) {
    const reason = err && err.message ? err.message : String(err);
    tellFailure({error: reason, unreachable: true});
    return {error: reason};
  }
  if (!answer || answer.error) {
    const reason = answer && answer.error ? answer.error : "no answer";
    notify("Tallowmere did not take the page: " + reason);
    return answer || {error: reason};
  }
  return answer;
}
globalThis.capture = capture;

async function sha256Hex(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

function base64(bytes) {
  if (bytes.toBase64)
    return bytes.toBase64();
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// A connection to the host, opened before the page is taken so that the host
// starts meanwhile: {port, result, answer}. answer resolves to the host's one
// answer ({result} or {error}), or to {error, unreachable} when the host is
// missing or ends without one; result holds it as soon as it is known.
function connectHost() {
  const host = {port: null, result: null, answer: null};
  host.answer = new Promise((resolve) => {
    const settle = (answer) => {
      if (!host.result) {
        host.result = answer;
        resolve(answer);
      }
    };
    try {
      host.port = api.runtime.connectNative(HOST);
    } catch (err) {
      settle({error: err && err.message ? err.message : String(err), unreachable: true});
      return;
    }
    host.port.onMessage.addListener((message) => settle(message || {error: "no answer"}));
    host.port.onDisconnect.addListener((p) => {
      const err = (p && p.error) || api.runtime.lastError;
      settle({error: err && err.message ? err.message : "the host ended without an answer", unreachable: true});
    });
  });
  return host;
}

function closeHost(host) {
  try {
    if (host.port)
      host.port.disconnect();
  } catch (e) {
    // gone already
  }
}

// Hands the page's bytes to the host over its connection: a header with size
// and number of parts, the numbered parts, an end with the SHA-256 checksum
// (computed by the browser beside the sending). Resolves to the host's one
// answer ({result} or {error}), with the size and SHA-256 of the bytes
// handed over.
async function handOver(host, kind, address, title, bytes) {
  const chunks = Math.ceil(bytes.length / CHUNK_BYTES);
  const checksum = sha256Hex(bytes);
  let answer;
  try {
    if (!host.result)
      host.port.postMessage({begin: {kind, url: address, title, size: bytes.length, chunks}});
    // One call of the encoder for many parts, each part a slice of its text.
    for (let from = 0, i = 0; from < bytes.length && !host.result; from += ENCODE_BYTES) {
      const text = base64(bytes.subarray(from, from + ENCODE_BYTES));
      for (let at = 0; at < text.length && !host.result; at += PART_CHARS, ++i) {
        host.port.postMessage({chunk: i, data: text.substring(at, at + PART_CHARS)});
        if (i === 0)
          stage("extension: first part posted");
      }
    }
    stage("extension: last part posted");
    const sha256 = await checksum;
    stage("extension: checksum");
    if (!host.result)
      host.port.postMessage({end: chunks, sha256});
    answer = await host.answer;
    stage("extension: answer");
  } catch (err) {
    // A port the host has left says only that it is closed: the reason it
    // left is the answer, when there is one.
    const closed = {error: err && err.message ? err.message : String(err), unreachable: true};
    answer = await Promise.race([host.answer, new Promise((r) => setTimeout(() => r(closed), 1000))]);
  }
  closeHost(host);
  return Object.assign({}, answer, {size: bytes.length, sha256: await checksum});
}

// Runs in the page: its document as the browser has it now (with a base for
// its relative addresses, and the images that have loaded given their
// source, so lazy ones show at once) and its visible text.
function pageAsShown() {
  const root = document.documentElement.cloneNode(true);
  const live = document.documentElement.querySelectorAll("img");
  const copies = root.querySelectorAll("img");
  live.forEach((img, i) => {
    const copy = copies[i];
    if (!copy)
      return;
    if (img.complete && img.currentSrc) {
      copy.setAttribute("src", img.currentSrc);
      copy.removeAttribute("srcset");
    }
    copy.removeAttribute("loading");
  });
  const head = root.querySelector("head");
  if (head && !head.querySelector("base")) {
    const base = document.createElement("base");
    base.setAttribute("href", document.baseURI);
    head.prepend(base);
  }
  const doctype = document.doctype ? new XMLSerializer().serializeToString(document.doctype) + "\n" : "";
  return {html: doctype + root.outerHTML, text: document.body ? document.body.innerText : ""};
}

// The text capture's bytes: the document's length in bytes, a line feed, the
// document, the text (all UTF-8).
function joinText(html, text) {
  const encoder = new TextEncoder();
  const doc = encoder.encode(html);
  const rest = encoder.encode(text);
  const head = encoder.encode(doc.length + "\n");
  const bytes = new Uint8Array(head.length + doc.length + rest.length);
  bytes.set(head, 0);
  bytes.set(doc, head.length);
  bytes.set(rest, head.length + doc.length);
  return bytes;
}

// The browser makes one archive of a tab at a time: a save asked for while
// another of the same tab runs fails or never answers. The saves of one tab
// take turns (each waits for the one before it, however that ended); the
// turns of one tab are chained here, by tab id.
const tabTurns = new Map();
function inTabTurn(tabId, work) {
  const before = tabTurns.get(tabId) || Promise.resolve();
  const mine = before.then(work);
  const settled = mine.then(() => {}, () => {});
  tabTurns.set(tabId, settled);
  settled.then(() => {
    if (tabTurns.get(tabId) === settled)
      tabTurns.delete(tabId);
  });
  return mine;
}

// A save that does not answer within this long is told as a failure, so that
// a click never ends without a word and the captures after it go on.
const SAVE_WAIT_MS = 120000;

function withinTime(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(what + " did not answer within " + ms / 1000 + " seconds")), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The tab's own single-file archive, as bytes. The browser keeps the archive
// in a file of its own that can vanish before it is read (NotFoundError):
// the save is then made again, a few times.
function saveArchive(tabId) {
  return inTabTurn(tabId, () => withinTime(saveArchiveNow(tabId), SAVE_WAIT_MS, "The browser's archive save"));
}

async function saveArchiveNow(tabId) {
  for (let attempt = 1; ; ++attempt) {
    const blob = await api.pageCapture.saveAsMHTML({tabId});
    if (!blob)
      throw new Error(api.runtime.lastError ? api.runtime.lastError.message : "the browser made no archive");
    try {
      return new Uint8Array(await blob.arrayBuffer());
    } catch (err) {
      if (attempt >= 3 || !err || err.name !== "NotFoundError")
        throw err;
    }
  }
}
globalThis.saveArchive = saveArchive;

// A page without a title is named by its host, which survives the cutting of
// titles at "/" and ":".
function fallbackTitle(address) {
  try {
    return new URL(address).hostname || address;
  } catch (e) {
    return address;
  }
}

// Captures the tab as the browser shows it: kind "archive" or "text".
// Resolves to the host's answer; the user is told of a failure.
async function captureTab(tabId, kind) {
  globalThis.captureStages = [];
  stage("extension: click");
  const page = await api.tabs.get(tabId);
  const address = page.url;
  const title = page.title || fallbackTitle(address);
  if (kind === "archive" && !canArchive) {
    const answer = await capture(address, title, 8);
    if (!answer.error)
      notify("This browser cannot hand over its own archive of the page: the page was loaded again by Tallowmere, " +
             "without this browser's login or changes.");
    return answer;
  }
  const host = connectHost();
  let bytes;
  try {
    if (kind === "archive") {
      bytes = await saveArchive(tabId);
    } else {
      const [{result}] = await api.scripting.executeScript({target: {tabId}, func: pageAsShown});
      bytes = joinText(result.html, result.text);
    }
    stage("extension: page taken");
  } catch (err) {
    closeHost(host);
    const reason = err && err.message ? err.message : String(err);
    notify("The browser did not give out the page: " + reason);
    return {error: reason};
  }
  const answer = await handOver(host, kind, address, title, bytes);
  if (answer.error)
    tellFailure(answer);
  return answer;
}
globalThis.captureTab = captureTab;

function createEntries() {
  api.contextMenus.removeAll(() => {
    for (const e of ENTRIES)
      api.contextMenus.create({id: e.id, title: e.title, contexts: ["page", "frame", "selection", "link", "image"]});
  });
}
api.runtime.onInstalled.addListener(createEntries);
api.runtime.onStartup.addListener(createEntries);

api.contextMenus.onClicked.addListener((info, tab) => {
  const entry = ENTRIES.find((e) => e.id === info.menuItemId);
  if (entry && tab)
    captureTab(tab.id, entry.kind).catch((err) => {
      // Every click ends in an item or in a word to the user.
      notify("The page was not handed to Tallowmere: " + (err && err.message ? err.message : String(err)));
    });
});
