// Controls of the selected drive: hold-to-jog over the WebSocket (renewed while held,
// stopped on every way a hold can end), moves within the soft limits, enable, disable,
// alarm reset and stop. Whether the page may act is decided by `session.canControl()`.

import { api, errorText } from './api.js';
import { toNumber } from './history.js';

const JOG_RENEW_MS = 50; // the server stops a jog 100 to 250 ms after the last renewal

export function softLimits(drive) {
  const limits = drive?.limits ?? drive ?? {};
  const min = toNumber(limits.position_min ?? limits.min);
  const max = toNumber(limits.position_max ?? limits.max);
  return { min: Number.isFinite(min) ? min : -Infinity, max: Number.isFinite(max) ? max : Infinity };
}

// Why a move to `target` is refused, or null when it is within the limits.
export function moveRefusal(drive, target) {
  if (!Number.isFinite(target) || !Number.isInteger(target)) return 'the position must be a whole number of counts';
  const { min, max } = softLimits(drive);
  if (target < min || target > max) return `${target} is outside the soft limits ${min} … ${max}`;
  return null;
}

export class Controls {
  constructor(root, session) {
    this.root = root;
    this.session = session; // stream, drive(name), canControl(), notify(text, failed)
    this.driveName = null;
    this.jog = null; // {drive, velocity, timer, button}
    this.speed = root.querySelector('#jog-speed');
    this.position = root.querySelector('#move-position');
    this.limitsText = root.querySelector('#move-limits');
    for (const button of root.querySelectorAll('button.jog')) this.bindJog(button);
    for (const button of root.querySelectorAll('button[data-command]')) {
      button.addEventListener('click', () => this.command(button.dataset.command));
    }
    const end = () => this.stopJog();
    window.addEventListener('blur', end);
    window.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') end();
    });
    window.addEventListener('pagehide', end);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState !== 'visible') end();
    });
  }

  select(name) {
    if (this.jog && this.jog.drive !== name) this.stopJog();
    this.driveName = name;
    this.refresh();
  }

  refresh() {
    const drive = this.session.drive(this.driveName);
    const { min, max } = softLimits(drive);
    this.limitsText.textContent =
      Number.isFinite(min) || Number.isFinite(max) ? `soft limits ${min} … ${max}` : '';
    const maxJog = toNumber(drive?.max_jog_velocity);
    if (Number.isFinite(maxJog)) this.speed.max = String(maxJog);
    else this.speed.removeAttribute('max');
    const allowed = this.session.canControl();
    if (!allowed) this.stopJog(); // a disabled button would never see its pointerup
    for (const button of this.root.querySelectorAll('.needs-control')) button.disabled = !allowed;
  }

  bindJog(button) {
    const direction = Number(button.dataset.direction);
    button.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      button.setPointerCapture?.(e.pointerId);
      this.startJog(button, direction);
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      button.addEventListener(type, () => this.stopJog());
    }
    button.addEventListener('contextmenu', (e) => e.preventDefault());
    button.addEventListener('keydown', (e) => {
      if ((e.key === ' ' || e.key === 'Enter') && !e.repeat) {
        e.preventDefault();
        this.startJog(button, direction);
      }
    });
    button.addEventListener('keyup', (e) => {
      if (e.key === ' ' || e.key === 'Enter') this.stopJog();
    });
    button.addEventListener('blur', () => this.stopJog());
  }

  jogVelocity(direction) {
    let speed = Math.abs(toNumber(this.speed.value));
    if (!Number.isFinite(speed)) speed = 0;
    const max = toNumber(this.speed.max);
    if (Number.isFinite(max)) speed = Math.min(speed, max);
    return direction * speed;
  }

  startJog(button, direction) {
    if (this.jog || !this.driveName) return;
    if (!this.session.canControl()) {
      this.session.notify('Read-only: jogging needs the token and control.', true);
      return;
    }
    const velocity = this.jogVelocity(direction);
    if (velocity === 0) {
      this.session.notify('Jog speed is 0.', true);
      return;
    }
    const message = { jog: { drive: this.driveName, velocity } };
    if (!this.session.stream.send(message)) {
      this.session.notify('Not connected to the server: no jog.', true);
      return;
    }
    const timer = setInterval(() => {
      if (!this.session.stream.send(message)) this.stopJog();
    }, JOG_RENEW_MS);
    this.jog = { drive: this.driveName, velocity, timer, button };
    button.classList.add('active');
  }

  stopJog() {
    const jog = this.jog;
    if (!jog) return;
    this.jog = null;
    clearInterval(jog.timer);
    jog.button.classList.remove('active');
    if (!this.session.stream.send({ 'jog-stop': { drive: jog.drive } })) {
      // Without the socket the server stops the jog by itself; ask over HTTP as well.
      api.stop(jog.drive).catch(() => {});
    }
  }

  async command(command) {
    const name = this.driveName;
    if (!name) return;
    const drive = this.session.drive(name);
    let body;
    if (command === 'stop') {
      try {
        await api.stop(name);
        this.session.notify(`${name}: stop sent.`);
      } catch (error) {
        this.session.notify(`${name}: stop failed: ${errorText(error)}`, true);
      }
      return;
    }
    if (!this.session.canControl()) {
      this.session.notify('Read-only: this needs the token and control.', true);
      return;
    }
    if (command === 'move-absolute' || command === 'move-relative') {
      const value = Number(this.position.value);
      const current = toNumber(drive?.signals?.position);
      const target = command === 'move-absolute' ? value : current + value;
      const refusal = moveRefusal(drive, Number.isFinite(target) ? target : value);
      if (refusal) {
        this.session.notify(`${name}: ${refusal}`, true);
        return;
      }
      body = { position: value };
    }
    try {
      await api.command(name, command, body);
      this.session.notify(`${name}: ${command} done.`);
    } catch (error) {
      this.session.notify(`${name}: ${command} refused: ${errorText(error)}`, true);
    }
  }
}
