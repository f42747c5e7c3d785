// The control lease as the page sees it: who holds it, whether it is ours, taking it (over)
// only when asked, and renewing it every half second while ours.

import { access } from './api.js';

const RENEW_MS = 500;

export class Lease {
  constructor(stream, { changed, notify }) {
    this.stream = stream;
    this.changed = changed;
    this.notify = notify;
    this.holder = null;
    this.mine = false;
    this.label = null; // this socket's client label, once the server told it
    this.asked = false;
    this.renewTimer = null;
  }

  // A new or lost socket holds no lease.
  reset() {
    this.setMine(false, null);
    this.holder = null;
    this.label = null;
    this.asked = false;
    this.changed();
  }

  labelIs(label) {
    if (label) this.label = label;
  }

  allowsUs() {
    return this.holder === null || this.mine;
  }

  describe() {
    if (this.mine) return `control: this page${this.label ? ` (${this.label})` : ''}`;
    return this.holder ? `control: ${this.holder}` : 'control: free';
  }

  take() {
    this.asked = true;
    if (!this.stream.send({ lease: 'take' })) this.notify('Not connected to the server.', true);
  }

  release() {
    if (this.mine) this.stream.send({ lease: 'release' });
    this.asked = false;
    this.setMine(false, null);
    this.changed();
  }

  setMine(mine, id) {
    this.mine = mine;
    access.leaseId = mine ? id : null;
    clearInterval(this.renewTimer);
    this.renewTimer = null;
    if (mine) {
      this.renewTimer = setInterval(() => this.stream.send({ lease: 'renew' }), RENEW_MS);
    }
  }

  // The broadcast of who holds control now.
  holderIs(holder) {
    this.holder = holder;
    if (this.mine && this.label && holder !== this.label) {
      this.setMine(false, null);
      this.notify(holder ? `Control was taken over by ${holder}.` : 'Control was released.', true);
    } else if (!this.mine && this.asked && holder && (holder === this.label || !this.label)) {
      // Our take's reply may come after the broadcast; the reply sets the id.
      this.label = holder;
    }
    this.changed();
  }

  // Handles a reply to a lease message; false when the reply is about something else.
  takeReply(reply) {
    if (!('lease' in reply)) return false;
    const value = reply.lease;
    const details = value && typeof value === 'object' ? value : reply;
    const id = details.id ?? details.lease_id ?? null;
    const holder = details.holder ?? null;
    if (reply.description !== undefined || reply.code !== undefined) {
      this.asked = false;
      if (this.mine) this.setMine(false, null);
      this.notify(`Control: ${reply.description ?? reply.code}`, true);
    } else if (value === 'released' || value === null) {
      this.setMine(false, null);
    } else if (id) {
      this.asked = false;
      if (holder) {
        this.label = holder;
        this.holder = holder;
      } else if (this.label) {
        this.holder = this.label;
      }
      if (!this.mine || access.leaseId !== id) this.setMine(true, id);
    }
    this.changed();
    return true;
  }
}
