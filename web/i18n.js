// English and Slovak texts: the English source is the key; the Slovak comes from the desktop's
// catalogue, made into texts.json at build time.

let catalogue = {};
let language = 'en';
const LANGUAGE_KEY = 'crivana.language';

export async function loadTexts(base, storage) {
  const chosen = storage.getItem(LANGUAGE_KEY);
  const browser = (navigator.languages ?? [navigator.language]).some((l) => /^sk\b/i.test(l ?? '')) ? 'sk' : 'en';
  language = chosen === 'sk' || chosen === 'en' ? chosen : browser;
  try {
    const response = await fetch(`${base}texts.json`);
    if (response.ok) catalogue = await response.json();
  } catch { /* English stands in */ }
  document.documentElement.lang = language;
}

export function currentLanguage() {
  return language;
}

export function setLanguage(storage, chosen) {
  storage.setItem(LANGUAGE_KEY, chosen);
  language = chosen;
  document.documentElement.lang = chosen;
}

/** The text in the chosen language, "%1", "%2" filled in. */
export function t(source, ...args) {
  let text = language === 'sk' ? catalogue[source] ?? source : source;
  args.forEach((arg, i) => {
    text = text.replaceAll(`%${i + 1}`, String(arg));
  });
  return text;
}
