// The event log: connections, silences, alarms with their texts, commands and who sent
// them, lease changes, and the page's own notes (lost and regained server). Newest first,
// bounded.

const KEEP = 500;

function clock(seconds) {
  const date = new Date(seconds * 1000);
  const pad = (n, w = 2) => String(n).padStart(w, '0');
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
}

function list(value) {
  if (Array.isArray(value)) return value.map((v) => (typeof v === 'object' ? v.text ?? v.name ?? JSON.stringify(v) : String(v)));
  if (value === undefined || value === null || value === '') return [];
  return [String(value)];
}

// One line of words for an event message.
export function describeEvent(event) {
  const parts = [];
  switch (event.event) {
    case 'connected':
      parts.push('answers again');
      break;
    case 'silent':
      parts.push('went silent');
      break;
    case 'alarm': {
      const texts = list(event.texts ?? event.alarms ?? event.alarm_bits ?? event.text);
      parts.push(texts.length ? `alarm: ${texts.join(', ')}` : 'alarm');
      break;
    }
    case 'alarm-cleared':
      parts.push('alarm cleared');
      break;
    case 'command': {
      let text = String(event.command ?? 'command');
      if (event.command === 'write') text = `write ${event.parameter} = ${event.value}`;
      else if (event.velocity !== undefined) text += ` velocity ${event.velocity}`;
      else if (event.position !== undefined) text += ` position ${event.position}`;
      parts.push(text);
      if (event.ok === false) parts.push(`failed: ${event.description ?? event.code ?? 'no reason given'}`);
      break;
    }
    case 'lease':
      parts.push(event.holder ? `control taken by ${event.holder}` : 'control released');
      break;
    default:
      parts.push(event.event);
  }
  const who = event.who ?? event.client ?? event.by;
  if (who && event.event !== 'lease') parts.push(`by ${who}`);
  return parts.join(' ');
}

export class EventLog {
  constructor(list) {
    this.list = list;
  }

  add(kind, drive, text, seconds = Date.now() / 1000) {
    const item = document.createElement('li');
    item.dataset.kind = kind;
    const time = document.createElement('time');
    time.textContent = clock(seconds);
    const label = document.createElement('span');
    label.className = 'event-kind';
    label.textContent = kind;
    item.append(time, ' ', label, ' ');
    if (drive) {
      const name = document.createElement('strong');
      name.textContent = drive;
      item.append(name, ' ');
    }
    item.append(text);
    this.list.prepend(item);
    while (this.list.childElementCount > KEEP) this.list.lastElementChild.remove();
  }

  addEvent(event, seconds) {
    this.add(event.event, event.drive ?? event.name ?? '', describeEvent(event), seconds);
  }

  clear() {
    this.list.replaceChildren();
  }
}
