// The WebSocket to /api/v1/stream: period messages, events and the replies to the page's
// own messages. It reconnects by itself, sooner at first and then every few seconds, and
// treats a socket that stays quiet for too long as gone.

const QUIET_LIMIT_MS = 3000;
const RETRY_MS = [250, 500, 1000, 2000, 3000];

export class Stream {
  constructor(handlers) {
    this.handlers = handlers; // onOpen, onClose, onPeriod, onEvent, onReply
    this.socket = null;
    this.attempt = 0;
    this.lastMessageAt = 0;
    this.open = false;
    this.retryTimer = null;
    this.watchTimer = setInterval(() => this.watchQuiet(), 500);
  }

  url() {
    const url = new URL('api/v1/stream', location.href);
    url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
    url.hash = '';
    return url.href;
  }

  connect() {
    clearTimeout(this.retryTimer);
    this.retryTimer = null;
    let socket;
    try {
      socket = new WebSocket(this.url());
    } catch {
      this.scheduleRetry();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (socket !== this.socket) return;
      this.open = true;
      this.attempt = 0;
      this.lastMessageAt = performance.now();
      this.handlers.onOpen?.();
    };
    socket.onmessage = (message) => {
      if (socket !== this.socket) return;
      this.lastMessageAt = performance.now();
      let data;
      try {
        data = JSON.parse(message.data);
      } catch {
        return;
      }
      if (!data || typeof data !== 'object') return;
      if (Array.isArray(data.drives)) this.handlers.onPeriod?.(data);
      else if (typeof data.event === 'string') this.handlers.onEvent?.(data);
      else this.handlers.onReply?.(data);
    };
    socket.onclose = () => this.lost(socket);
    socket.onerror = () => this.lost(socket);
  }

  lost(socket) {
    if (socket !== this.socket) return;
    this.socket = null;
    const wasOpen = this.open;
    this.open = false;
    try {
      socket.close();
    } catch {
      /* already closed */
    }
    this.handlers.onClose?.(wasOpen);
    this.scheduleRetry();
  }

  scheduleRetry() {
    if (this.retryTimer) return;
    const delay = RETRY_MS[Math.min(this.attempt, RETRY_MS.length - 1)];
    this.attempt++;
    this.retryTimer = setTimeout(() => this.connect(), delay);
  }

  watchQuiet() {
    if (this.open && performance.now() - this.lastMessageAt > QUIET_LIMIT_MS) {
      this.lost(this.socket);
    }
  }

  send(message) {
    if (!this.open || !this.socket) return false;
    this.socket.send(JSON.stringify(message));
    return true;
  }
}
