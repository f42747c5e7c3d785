// The parameter table of one drive: the catalogue with values read from the drive, each
// row read or written on its own, and the library's error in words where one failed.

import { api, errorText } from './api.js';

// The number to send for what was typed (every parameter value is a number; "0x" for
// hex), or a refusal in words when it is none or outside the parameter's range.
export function valueForParameter(parameter, text) {
  const trimmed = text.trim();
  const number = /^0x[0-9a-f]+$/i.test(trimmed) ? parseInt(trimmed, 16) : Number(trimmed);
  if (trimmed === '' || !Number.isFinite(number)) return { refusal: `not a number: ${text}` };
  const { minimum, maximum, type } = parameter;
  if (type !== 'real' && !Number.isInteger(number)) return { refusal: `${type} takes whole numbers` };
  if ((Number.isFinite(minimum) && number < minimum) || (Number.isFinite(maximum) && number > maximum)) {
    return { refusal: `outside ${minimum} … ${maximum}` };
  }
  return { value: number };
}

function cell(text) {
  const td = document.createElement('td');
  if (text !== undefined) td.textContent = text;
  return td;
}

const shown = (value) => (value === undefined || value === null ? '' : String(value));

export class ParameterTable {
  constructor(table, filterInput, canWrite) {
    this.body = table.tBodies[0];
    this.filterInput = filterInput;
    this.canWrite = canWrite;
    this.drive = null;
    this.rows = new Map();
    this.generation = 0;
    filterInput.addEventListener('input', () => this.applyFilter());
  }

  async show(drive) {
    this.drive = drive;
    const generation = ++this.generation;
    this.rows.clear();
    this.body.replaceChildren(this.messageRow('reading the parameters…'));
    let parameters;
    try {
      parameters = await api.parameters(drive);
    } catch (error) {
      if (generation === this.generation) this.body.replaceChildren(this.messageRow(errorText(error), true));
      return;
    }
    if (generation !== this.generation) return;
    const list = Array.isArray(parameters) ? parameters : parameters?.parameters ?? [];
    this.body.replaceChildren(...list.map((p) => this.row(p)));
    this.applyFilter();
    this.refreshAccess();
  }

  messageRow(text, failed = false) {
    const tr = document.createElement('tr');
    const td = cell(text);
    td.colSpan = 5;
    if (failed) td.className = 'error';
    tr.append(td);
    return tr;
  }

  row(parameter) {
    const tr = document.createElement('tr');
    tr.dataset.parameter = parameter.name;
    const input = document.createElement('input');
    input.type = 'text';
    input.value = shown(parameter.value);
    input.readOnly = !parameter.writable;
    input.setAttribute('aria-label', `${parameter.name} value`);
    const valueCell = cell();
    const message = document.createElement('div');
    message.className = 'param-message';
    message.setAttribute('role', 'status');
    valueCell.append(input, message);
    if (parameter.error) this.fail(message, parameter.error.description ?? String(parameter.error));
    const actions = cell();
    const read = document.createElement('button');
    read.type = 'button';
    read.textContent = 'Read';
    read.addEventListener('click', () => this.read(parameter, input, message));
    actions.append(read);
    let write = null;
    if (parameter.writable) {
      write = document.createElement('button');
      write.type = 'button';
      write.textContent = 'Write';
      write.className = 'needs-control';
      write.addEventListener('click', () => this.write(parameter, input, message));
      input.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') this.write(parameter, input, message);
      });
      actions.append(write);
    }
    tr.append(cell(parameter.name), cell(shown(parameter.code)), cell(shown(parameter.type)), valueCell, actions);
    this.rows.set(parameter.name, { tr, input, write, parameter });
    return tr;
  }

  fail(message, text) {
    message.textContent = text;
    message.className = 'param-message error';
  }

  done(message, text) {
    message.textContent = text;
    message.className = 'param-message ok';
  }

  async read(parameter, input, message) {
    const drive = this.drive;
    try {
      const reply = await api.readParameter(drive, parameter.name);
      if (drive !== this.drive) return;
      input.value = shown(reply && typeof reply === 'object' && 'value' in reply ? reply.value : reply);
      this.done(message, 'read');
    } catch (error) {
      if (drive === this.drive) this.fail(message, errorText(error));
    }
  }

  async write(parameter, input, message) {
    if (!this.canWrite()) {
      this.fail(message, 'read-only: control is needed to write');
      return;
    }
    const { value, refusal } = valueForParameter(parameter, input.value);
    if (refusal) {
      this.fail(message, refusal);
      return;
    }
    const drive = this.drive;
    message.textContent = 'writing…';
    message.className = 'param-message';
    try {
      const reply = await api.writeParameter(drive, parameter.name, value);
      if (drive !== this.drive) return;
      if (reply && typeof reply === 'object' && 'value' in reply) input.value = shown(reply.value);
      this.done(message, 'written');
    } catch (error) {
      if (drive === this.drive) this.fail(message, errorText(error));
    }
  }

  async readAll() {
    if (this.drive) await this.show(this.drive);
  }

  applyFilter() {
    const words = this.filterInput.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    for (const { tr, parameter } of this.rows.values()) {
      const haystack = `${parameter.name} ${parameter.code ?? ''}`.toLowerCase();
      tr.hidden = !words.every((w) => haystack.includes(w));
    }
  }

  refreshAccess() {
    const allowed = this.canWrite();
    for (const { write } of this.rows.values()) if (write) write.disabled = !allowed;
  }
}
