// Small DOM helpers: elements built in code, never from HTML text (nothing a peer sends is markup).

export function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') element.className = value;
    else if (key === 'text') element.textContent = value;
    else if (key.startsWith('on')) element.addEventListener(key.slice(2).toLowerCase(), value);
    else element.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return element;
}

/** A Material icon by name, hidden from screen readers (the control carries the label). */
export function icon(name) {
  return h('span', { class: 'icon', 'aria-hidden': 'true' }, name);
}

export function button(label, onClick, { iconName, cls = '', id, title } = {}) {
  return h('button', { type: 'button', class: `btn ${cls}`, id, onClick, 'aria-label': title ?? null, title: title ?? null },
    iconName ? icon(iconName) : null, label ? h('span', { text: label }) : null);
}

export function show(root, ...children) {
  root.replaceChildren(...children);
}
