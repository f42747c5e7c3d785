// An independent Sparkplug B peer for the edge node's tests: subscribes to every topic
// below spBv1.0/ on the broker, decodes each message with the sparkplug-payload package
// and prints one JSON line per message; lines on stdin publish.
//   node sparkplug_peer.js mqtt://HOST:PORT [--ca FILE]
// stdin: {"topic": T, "payload": {...}} (encoded here), {"topic": T, "hex": "..."} (raw
// bytes), {"topic": T, "text": "..."}, each with optional "retain" and "qos".
"use strict";
const path = require("path");
const fs = require("fs");
const readline = require("readline");
const root = path.resolve(__dirname, "../../node_modules");
const mqtt = require(path.join(root, "mqtt"));
const sparkplug = require(path.join(root, "sparkplug-payload")).get("spBv1.0");
const proto = require(path.join(root, "sparkplug-payload/lib/sparkplugPayloadProto.js"));
const RawPayload = proto.org.eclipse.tahu.protobuf.Payload;

// DATA and CMD carry no datatype: as a host does, the type of each alias is taken from
// the births of its edge node, and the value read from the field that type uses.
const typesOfAlias = new Map();
const fieldOf = {
  Int8: "intValue", Int16: "intValue", Int32: "intValue", UInt8: "intValue", UInt16: "intValue",
  Int64: "longValue", UInt32: "longValue", UInt64: "longValue", DateTime: "longValue",
  Float: "floatValue", Double: "doubleValue", Boolean: "booleanValue", String: "stringValue",
  Text: "stringValue",
};
function edgeOf(topic) {
  return topic.split("/").slice(1, 2).concat(topic.split("/").slice(3, 4)).join("/");
}
function typed(topic, message, decoded) {
  const edge = edgeOf(topic);
  const kind = topic.split("/")[2];
  if (kind.endsWith("BIRTH")) {
    for (const m of decoded.metrics || []) {
      if (m.alias !== undefined && m.alias !== null) typesOfAlias.set(edge + "#" + plain(m.alias), m.type);
    }
    return decoded;
  }
  const raw = RawPayload.decode(message);
  (decoded.metrics || []).forEach((m, i) => {
    const type = typesOfAlias.get(edge + "#" + plain(m.alias));
    if (!type || m.value !== null && m.value !== undefined) return;
    m.type = type;
    let value = raw.metrics[i][fieldOf[type]];
    if (type === "Int8" || type === "Int16" || type === "Int32") value = value | 0;
    if (type === "Int64" && value && typeof value.toSigned === "function") value = value.toSigned();
    m.value = value;
  });
  return decoded;
}

const url = process.argv[2];
const options = { clean: true, reconnectPeriod: 200, connectTimeout: 2000 };
const ca = process.argv.indexOf("--ca");
if (ca > 0) options.ca = fs.readFileSync(process.argv[ca + 1]);

function plain(value) {
  // Longs and byte arrays as JSON numbers and hex.
  if (value === null || value === undefined) return value;
  if (typeof value.toNumber === "function") return value.toNumber();
  if (value instanceof Uint8Array) return Buffer.from(value).toString("hex");
  if (Array.isArray(value)) return value.map(plain);
  if (typeof value === "object") {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = plain(v);
    return out;
  }
  return value;
}

const client = mqtt.connect(url, options);
client.on("connect", () => {
  client.subscribe("spBv1.0/#", { qos: 1 }, (err) => {
    console.log(JSON.stringify({ ready: !err }));
  });
});
client.on("message", (topic, message, packet) => {
  const line = { topic, retain: packet.retain, qos: packet.qos, arrived: Date.now() };
  if (topic.startsWith("spBv1.0/STATE/")) {
    line.text = message.toString("utf8");
  } else {
    try {
      line.payload = plain(typed(topic, message, sparkplug.decodePayload(message)));
    } catch (e) {
      line.error = String(e);
    }
  }
  console.log(JSON.stringify(line));
});
client.on("error", (e) => console.log(JSON.stringify({ error: String(e) })));

readline.createInterface({ input: process.stdin }).on("line", (text) => {
  let request;
  try {
    request = JSON.parse(text);
  } catch (e) {
    return;
  }
  let bytes;
  if (request.payload) bytes = Buffer.from(sparkplug.encodePayload(request.payload));
  else if (request.hex !== undefined) bytes = Buffer.from(request.hex, "hex");
  else bytes = Buffer.from(request.text || "", "utf8");
  client.publish(request.topic, bytes, { qos: request.qos || 0, retain: !!request.retain }, () =>
    console.log(JSON.stringify({ published: request.topic })));
});
process.stdin.on("end", () => client.end(true, () => process.exit(0)));
