// HTTP side of the page: the token, the lease id and the JSON requests that carry them.

const TOKEN_KEY = 'nolvikd-token';

export const access = {
  token: null,
  leaseId: null,
};

// A "#token=" fragment is taken once and removed from the address at once, so the token
// is never left in the history, a bookmark or a shared screen.
export function loadToken() {
  const match = /(?:^#|&)token=([^&]*)/.exec(location.hash);
  if (match) {
    const token = decodeURIComponent(match[1]).trim();
    if (token) sessionStorage.setItem(TOKEN_KEY, token);
    history.replaceState(null, '', location.pathname + location.search);
  }
  access.token = sessionStorage.getItem(TOKEN_KEY) || null;
  return access.token;
}

export function saveToken(token) {
  access.token = token || null;
  if (access.token) sessionStorage.setItem(TOKEN_KEY, access.token);
  else sessionStorage.removeItem(TOKEN_KEY);
}

export class ApiError extends Error {
  constructor(status, code, description, data) {
    super(description || `HTTP ${status}`);
    this.status = status;
    this.code = code;
    this.data = data;
  }
}

// Words for a failed request: the server's (and so the library's) description, with the
// HTTP reasons a user can act on.
export function errorText(error) {
  if (!(error instanceof ApiError)) return `the server is unreachable (${error.message})`;
  const hint = {
    401: 'a token is needed',
    403: 'the token was refused',
    409: 'another client holds control',
    503: 'the drive is silent',
  }[error.status];
  const code = error.code !== undefined && error.code !== null ? ` [${error.code}]` : '';
  return hint && !error.message.toLowerCase().includes(hint.split(' ').pop())
    ? `${error.message}${code} (${hint})`
    : `${error.message}${code}`;
}

export async function request(method, path, body, { auth = true, timeoutMs = 8000 } = {}) {
  const headers = { Accept: 'application/json' };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (auth && access.token) headers.Authorization = `Bearer ${access.token}`;
  if (auth && access.leaseId) headers['X-Nolvik-Lease'] = access.leaseId;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  let response;
  try {
    response = await fetch(path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: 'no-store',
      signal: controller.signal,
    });
  } finally {
    clearTimeout(timer);
  }
  const text = await response.text();
  let data = null;
  if (text) {
    try {
      data = JSON.parse(text);
    } catch {
      data = null;
    }
  }
  if (!response.ok) {
    throw new ApiError(response.status, data?.code, data?.description || response.statusText, data);
  }
  return data;
}

// Relative to the page, so that a reverse proxy may serve it under a path of its own.
const drivePath = (name) => `api/v1/drives/${encodeURIComponent(name)}`;

export const api = {
  info: () => request('GET', 'api/v1/info', undefined, { auth: false }),
  drives: () => request('GET', 'api/v1/drives', undefined, { auth: false }),
  parameters: (drive) => request('GET', `${drivePath(drive)}/parameters`),
  readParameter: (drive, stem) =>
    request('GET', `${drivePath(drive)}/parameters/${encodeURIComponent(stem)}`),
  writeParameter: (drive, stem, value) =>
    request('PUT', `${drivePath(drive)}/parameters/${encodeURIComponent(stem)}`, { value }),
  command: (drive, command, body) =>
    request('POST', `${drivePath(drive)}/commands/${encodeURIComponent(command)}`, body),
  // Stops need no token and are never refused for the lease; they go without one, so that
  // a stale or wrong token can never keep a drive from stopping.
  stop: (drive) => request('POST', `${drivePath(drive)}/commands/stop`, undefined, { auth: false }),
  stopAll: () => request('POST', 'api/v1/stop-all', undefined, { auth: false }),
};
