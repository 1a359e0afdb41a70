// The night diary: what happened, kept in this browser (the latest 500 entries).

const KEY = 'crivana.diary';

export class Diary extends EventTarget {
  constructor(storage) {
    super();
    this.storage = storage;
  }

  entries() {
    try {
      const list = JSON.parse(this.storage.getItem(KEY) ?? '[]');
      return Array.isArray(list) ? list : [];
    } catch {
      return [];
    }
  }

  add(kind, room, label) {
    const list = this.entries();
    list.push({ kind, at: Date.now(), room: room ?? '', ...(label ? { label } : {}) });
    this.storage.setItem(KEY, JSON.stringify(list.slice(-500)));
    this.dispatchEvent(new Event('change'));
  }

  clear() {
    this.storage.removeItem(KEY);
    this.dispatchEvent(new Event('change'));
  }
}
