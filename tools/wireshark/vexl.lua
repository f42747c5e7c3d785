-- Wireshark dissector for Vexl, the command language of the Nolvik library's drives, on UDP
-- port 7775 and TCP port 7776 (more ports in the protocol's preferences).
--
-- Frames are 0x00 0x07, a text and 0x0D. The host's commands are a two-letter code and its
-- parameter; a drive answers "%" (acknowledgement), "*" (busy), "?" and a code (negative) or
-- a code, "=" and a value. Outside the frame there are Ping (0x00 0x63, answered by the header,
-- a 4-byte word and six bytes) and wake-up (0x00 0x5F 0x01).
--
-- Each reply answers the latest request before it on the same conversation that has no reply
-- yet, as the library reads them: a request followed by another request first got none. The
-- pairing, the reply time and the note on requests without reply need two passes (tshark -2,
-- or Wireshark's normal loading). TCP streams are put back together here, so a frame split
-- over segments is decoded in the segment that completes it.
--
-- Install: copy this file into Wireshark's Lua plugin folder (the nolvik-tools package puts
-- it in the system-wide one), or load it once with tshark -X lua_script:vexl.lua.

local vexl = Proto("vexl", "Vexl drive protocol")

local F = {
  kind = ProtoField.string("vexl.kind", "Kind"),
  header = ProtoField.bytes("vexl.header", "Header"),
  text = ProtoField.string("vexl.text", "Text"),
  code = ProtoField.string("vexl.code", "Code"),
  param = ProtoField.string("vexl.param", "Parameter"),
  class = ProtoField.string("vexl.class", "Reply class"),
  negative = ProtoField.string("vexl.negative", "Negative code"),
  value = ProtoField.string("vexl.value", "Value"),
  terminator = ProtoField.uint8("vexl.terminator", "Terminator", base.HEX),
  ping_word = ProtoField.uint32("vexl.ping.word", "Ping word", base.HEX),
  ping_bytes = ProtoField.bytes("vexl.ping.bytes", "Ping bytes", base.DASH),
  ping_rest = ProtoField.bytes("vexl.ping.rest", "Ignored bytes"),
  wakeup = ProtoField.bytes("vexl.wakeup", "Wake-up bytes"),
  stray = ProtoField.bytes("vexl.stray", "Stray bytes"),
  data = ProtoField.bytes("vexl.data", "Bytes"),
  request_in = ProtoField.framenum("vexl.request_in", "Request in", base.NONE, frametype.REQUEST),
  response_in = ProtoField.framenum("vexl.response_in", "Reply in", base.NONE, frametype.RESPONSE),
  time = ProtoField.relative_time("vexl.time", "Reply time"),
  fragment_in = ProtoField.framenum("vexl.fragment_in", "Frame continues in"),
}
vexl.fields = {}
for _, f in pairs(F) do table.insert(vexl.fields, f) end

local E = {
  no_reply = ProtoExpert.new("vexl.no_reply", "Request without reply",
                             expert.group.SEQUENCE, expert.severity.WARN),
  unsolicited = ProtoExpert.new("vexl.unsolicited", "Reply without request",
                                expert.group.SEQUENCE, expert.severity.WARN),
  cut = ProtoExpert.new("vexl.cut", "Cut frame", expert.group.MALFORMED, expert.severity.ERROR),
  stray = ProtoExpert.new("vexl.stray_bytes", "Stray bytes outside a frame",
                          expert.group.PROTOCOL, expert.severity.WARN),
  busy = ProtoExpert.new("vexl.busy", "Drive is busy",
                         expert.group.RESPONSE_CODE, expert.severity.NOTE),
  negative = ProtoExpert.new("vexl.negative_reply", "Negative reply",
                             expert.group.RESPONSE_CODE, expert.severity.NOTE),
}
vexl.experts = {E.no_reply, E.unsolicited, E.cut, E.stray, E.busy, E.negative}

vexl.prefs.udp_ports = Pref.range("UDP ports", "7775", "UDP ports of the drives", 65535)
vexl.prefs.tcp_ports = Pref.range("TCP ports", "7776", "TCP ports of the drives", 65535)

local f_tcp_seq = Field.new("tcp.seq")
local f_tcp_stream = Field.new("tcp.stream")

-- Analysis kept between the passes: per frame number, what was found in it; per conversation,
-- the request waiting for its reply and, for TCP, the bytes carried into the next segment.
local frames, conversations

function vexl.init()
  frames = {}
  conversations = {}
end

local function in_ranges(port, ranges)
  for part in string.gmatch(ranges, "[^,%s]+") do
    local low, high = string.match(part, "^(%d+)-(%d+)$")
    if low == nil then low = string.match(part, "^(%d+)$"); high = low end
    if low ~= nil and port >= tonumber(low) and port <= tonumber(high) then return true end
  end
  return false
end

-- The reply class of a reply text, as the library judges it.
local function reply_class(text)
  local first = text:sub(1, 1)
  if #text == 0 then return "incorrect" end
  if first == "%" then return "acknowledgement" end
  if first == "*" then return "busy" end
  if #text == 1 then return "incorrect" end
  if first == "?" then return "negative" end
  return "value"
end

-- Cuts `data` (a Lua string) into messages. In a datagram everything is decided; in a stream
-- an unfinished message at the end is left for the next segment: the second result is then
-- its 1-based start. `waiting` is the kind of the request waiting for a reply.
local function scan(data, from_drive, datagram, waiting)
  local msgs, i, n = {}, 1, #data
  local function add(kind, s, e, extra)
    local m = extra or {}
    m.kind, m.s, m.e = kind, s, e
    table.insert(msgs, m)
  end
  -- A message that runs to the end unfinished: cut in a datagram (true, the scan goes on
  -- past it), left for the next segment in a stream (false).
  local function cut_at_end()
    if not datagram then return false end
    add("cut", i, n)
    i = n + 1
    return true
  end
  while i <= n do
    local b1, b2 = data:byte(i, i + 1)
    if b1 == 0 and b2 == nil and not datagram then return msgs, i end
    if b1 == 0 and b2 == 7 then
      local j = i + 2
      while j <= n do
        local c = data:byte(j)
        if c == 13 or c == 0 then break end
        j = j + 1
      end
      if j <= n and data:byte(j) == 13 then
        add(from_drive and "reply" or "command", i, j)
        i = j + 1
      elseif j <= n then
        add("cut", i, j - 1)  -- a new header inside: the frame before it never ended
        i = j
      elseif not cut_at_end() then
        return msgs, i
      end
    elseif b1 == 0 and b2 == 0x63 then
      if not from_drive then
        add("ping", i, i + 1)
        i = i + 2
      elseif n - i + 1 >= 12 then
        -- Drives send more after the six bytes; a reply is one write, so it runs to the end.
        add("ping reply", i, n)
        i = n + 1
      elseif not cut_at_end() then
        return msgs, i
      end
    elseif from_drive and (b1 == 0 and b2 == 0x5F or waiting == "wake-up" and b1 ~= 0) then
      -- A wake-up reply's content is not examined: what the drive sent is the reply.
      if b2 == nil and not datagram then return msgs, i end
      add("wake-up reply", i, n)
      i = n + 1
    elseif b1 == 0 and b2 == 0x5F then
      if n - i + 1 >= 3 then
        add("wake-up", i, i + 2)
        i = i + 3
      elseif not cut_at_end() then
        return msgs, i
      end
    else
      local j = i + 1
      while j <= n and data:byte(j) ~= 0 do j = j + 1 end
      add("stray", i, j - 1)
      i = j
    end
  end
  return msgs, nil
end

local function is_request(kind)
  return kind == "command" or kind == "ping" or kind == "wake-up"
end

-- The request a reply answers, taken from the conversation's requests waiting for one: the
-- latest, or for a value reply the latest with the reply's code. Those sent before it will get
-- none.
local function pair(waiting, m, data)
  local pick = #waiting
  if m.kind == "reply" then
    local code = string.match(data:sub(m.s + 3, m.e), "^([^=]*)=")
    for i = #waiting, 1, -1 do
      if code ~= nil and waiting[i].msg.code == code then
        pick = i
        break
      end
    end
  end
  if pick == 0 then return nil end
  local p = waiting[pick]
  for _ = 1, pick do table.remove(waiting, 1) end
  return p
end

-- Pass one: the messages of this packet, paired with the conversation's requests.
local function analyse(data, pinfo, datagram, from_drive, key)
  local conv = conversations[key]
  if conv == nil then
    conv = {carry = {[true] = "", [false] = ""}, carry_from = {}, next_seq = {}, waiting = {}}
    conversations[key] = conv
  end
  local result = {carried = ""}
  if not datagram then
    -- Bytes seen before (a retransmission) are skipped; after a gap the carry is lost.
    local seq = f_tcp_seq() and f_tcp_seq().value
    local want = conv.next_seq[from_drive]
    if seq ~= nil and want ~= nil then
      if seq + #data <= want then return result end
      if seq < want then data = data:sub(want - seq + 1) end
      if seq > want and #conv.carry[from_drive] > 0 then conv.carry[from_drive] = "" end
    end
    if seq ~= nil then conv.next_seq[from_drive] = math.max(want or 0, seq + #data) end
    result.carried = conv.carry[from_drive]
    for _, fragment in ipairs(conv.carry_from[from_drive] or {}) do
      fragment.continued_in = pinfo.number
    end
    conv.carry_from[from_drive] = nil
    data = result.carried .. data
  end
  local newest = conv.waiting[#conv.waiting]
  local msgs, rest = scan(data, from_drive, datagram, newest and newest.msg.kind)
  for _, m in ipairs(msgs) do
    m.s, m.e = m.s - 1, m.e - 1  -- from here on offsets into the packet's (or frame's) bytes
    if m.kind == "command" then
      local text = data:sub(m.s + 3, m.e)
      m.code = text:sub(1, 2)
    end
    if is_request(m.kind) then
      table.insert(conv.waiting, {frame = pinfo.number, ts = pinfo.rel_ts, msg = m})
      if #conv.waiting > 32 then table.remove(conv.waiting, 1) end
    elseif from_drive and m.kind ~= "stray" then
      local p = pair(conv.waiting, m, data)
      if p ~= nil then
        m.request_in = p.frame
        m.time = pinfo.rel_ts - p.ts
        p.msg.response_in = pinfo.number
      else
        m.unsolicited = true
      end
    end
  end
  result.msgs = msgs
  if rest ~= nil then
    conv.carry[from_drive] = data:sub(rest)
    result.fragment = {start = rest}
    conv.carry_from[from_drive] = {result.fragment}
  else
    conv.carry[from_drive] = ""
  end
  return result
end

local function nstime(seconds)
  local s = math.floor(seconds)
  return NSTime.new(s, math.floor((seconds - s) * 1e9 + 0.5))
end

local function show_frame(tree, tvb, m)
  local len = m.e - m.s + 1
  local text = len > 3 and tvb(m.s + 2, len - 3):string() or ""
  tree:add(F.header, tvb(m.s, 2))
  local text_range = len > 3 and tvb(m.s + 2, len - 3) or tvb(m.s + 2, 0)
  tree:add(F.text, text_range, text)
  if m.kind == "command" then
    tree:add(F.code, text_range, text:sub(1, 2))
    if #text > 2 then tree:add(F.param, text_range, text:sub(3)) end
  else
    local class = reply_class(text)
    tree:add(F.class, text_range, class)
    if class == "negative" then
      tree:add(F.negative, text_range, text:sub(2))
      tree:add_proto_expert_info(E.negative, "Negative reply " .. text)
    elseif class == "busy" then
      tree:add_proto_expert_info(E.busy)
    elseif class == "value" then
      local code, value = string.match(text, "^([^=]*)=(.*)$")
      if code ~= nil then
        tree:add(F.code, text_range, code)
        tree:add(F.value, text_range, value)
      else
        tree:add(F.value, text_range, text)
      end
    end
    text = text .. " (" .. class .. ")"
  end
  tree:add(F.terminator, tvb(m.e, 1))
  return text
end

local function show(tree, tvb, m, pinfo)
  local range = tvb(m.s, m.e - m.s + 1)
  local sub = tree:add(vexl, range)
  sub:add(F.kind, range, m.kind)
  local info = m.kind
  if m.kind == "command" or m.kind == "reply" then
    info = (m.kind == "command" and "Command " or "Reply ") .. show_frame(sub, tvb, m)
  elseif m.kind == "ping" then
    sub:add(F.header, range)
    info = "Ping"
  elseif m.kind == "ping reply" then
    sub:add(F.header, tvb(m.s, 2))
    sub:add(F.ping_word, tvb(m.s + 2, 4))
    sub:add(F.ping_bytes, tvb(m.s + 6, 6))
    if m.e - m.s + 1 > 12 then sub:add(F.ping_rest, tvb(m.s + 12, m.e - m.s - 11)) end
    info = string.format("Ping reply %08X %s", tvb(m.s + 2, 4):uint(),
                         tostring(tvb(m.s + 6, 6):bytes()):gsub("(%x%x)", "%1-"):sub(1, 17))
  elseif m.kind == "wake-up" or m.kind == "wake-up reply" then
    sub:add(F.wakeup, range)
    info = m.kind == "wake-up" and "Wake-up" or "Wake-up reply"
  elseif m.kind == "cut" then
    info = "Cut frame"
    local len = m.e - m.s + 1
    if len >= 2 and tvb(m.s + 1, 1):uint() == 7 then
      -- What arrived of the frame: its header and the text so far.
      sub:add(F.header, tvb(m.s, 2))
      if len > 2 then
        local text = tvb(m.s + 2, len - 2):string()
        sub:add(F.text, tvb(m.s + 2, len - 2), text)
        info = info .. " " .. text
      end
    else
      sub:add(F.data, range)
    end
    sub:add_proto_expert_info(E.cut, "Cut frame: no terminator")
  else
    sub:add(F.stray, range)
    sub:add_proto_expert_info(E.stray)
    info = "Stray bytes"
  end
  sub:append_text(": " .. info)
  if m.request_in ~= nil then
    sub:add(F.request_in, m.request_in):set_generated()
    sub:add(F.time, nstime(m.time)):set_generated()
  elseif m.unsolicited then
    sub:add_proto_expert_info(E.unsolicited)
  end
  if m.response_in ~= nil then
    sub:add(F.response_in, m.response_in):set_generated()
  elseif is_request(m.kind) and pinfo.visited then
    sub:add_proto_expert_info(E.no_reply)
  end
  return info
end

function vexl.dissector(tvb, pinfo, tree)
  if tvb:len() == 0 then return 0 end
  local datagram = pinfo.port_type ~= 2  -- 2: TCP
  local ports = datagram and vexl.prefs.udp_ports or vexl.prefs.tcp_ports
  local from_drive = not in_ranges(pinfo.dst_port, ports) and in_ranges(pinfo.src_port, ports)
  -- One conversation per host port and drive; a TCP reconnect is a new one.
  local src = tostring(pinfo.src) .. ":" .. pinfo.src_port
  local dst = tostring(pinfo.dst) .. ":" .. pinfo.dst_port
  local key = (datagram and "udp " or "tcp ") .. (from_drive and dst .. " " .. src or src .. " " .. dst)
  if not datagram and f_tcp_stream() then key = key .. " " .. tostring(f_tcp_stream().value) end

  local result = frames[pinfo.number]
  if result == nil then
    result = analyse(tvb:raw(), pinfo, datagram, from_drive, key)
    frames[pinfo.number] = result
  end

  pinfo.cols.protocol = "Vexl"
  local view = tvb
  if #result.carried > 0 then
    view = ByteArray.new(result.carried .. tvb:raw(), true):tvb("Vexl frame")
  end
  local infos = {}
  for _, m in ipairs(result.msgs or {}) do table.insert(infos, show(tree, view, m, pinfo)) end
  if result.fragment ~= nil then
    local at = result.fragment.start - 1
    local sub = tree:add(vexl, view(at, view:len() - at))
    sub:append_text(": frame fragment")
    if result.fragment.continued_in ~= nil then
      sub:add(F.fragment_in, result.fragment.continued_in):set_generated()
    elseif pinfo.visited then
      sub:add_proto_expert_info(E.cut, "Cut frame: the stream ends inside it")
    end
    table.insert(infos, "Frame fragment")
  end
  pinfo.cols.info = table.concat(infos, "; ")
  return tvb:len()
end

-- The ports in the dissector tables follow the preferences.
local registered = {udp = "", tcp = ""}
local function register()
  for _, transport in ipairs({"udp", "tcp"}) do
    local dissectors = DissectorTable.get(transport .. ".port")
    local ports = vexl.prefs[transport .. "_ports"]
    if registered[transport] ~= "" then dissectors:remove(registered[transport], vexl) end
    dissectors:add(ports, vexl)
    registered[transport] = ports
  end
end

vexl.prefs_changed = register
register()
