// exec, send, ping, get and set: one Vexl command or raw request at a time.
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "nolvik.h"

namespace nvcli {
namespace {

bool AllSafe(const Session& session, const std::vector<std::string>& commands) {
  for (const auto& c : commands) {
    if (IsSafeCommand(c)) continue;
    PrintError(session.err(), "error: " + JsonString(c) +
                                  " is not a Vexl command (empty, or holds control characters)");
    return false;
  }
  return true;
}

// A parameter code: letters, digits and the register signs, two characters at least.
bool IsCode(const std::string& code) {
  if (code.size() < 2) return false;
  for (char c : code) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

int RunExec(const Context& context, int node, const std::vector<std::string>& commands) {
  Session session(context.options);
  if (int code = OpenSession(session)) return code;
  if (!CheckNode(session, node) || !AllSafe(session, commands)) return kExitUsage;
  auto n = static_cast<uint16_t>(node);
  std::string results;
  for (const std::string& command : commands) {
    std::string reply;
    bool ok = session.Execute(n, command, &reply);
    if (context.options.json) {
      results += std::string(results.empty() ? "" : ",") + "{\"command\":" + JsonString(command) +
                 ",\"reply\":" + JsonString(reply) + ",\"ok\":" + (ok ? "true" : "false");
      if (!ok) results += ",\"error\":" + ErrorJson(TakeLastError());
      results += "}";
    } else if (ok) {
      std::printf("%s\n", reply.c_str());
    }
    if (ok) continue;
    if (context.options.json) {
      std::printf("{\"node\":%d,\"results\":[%s]}\n", node, results.c_str());
      return kExitCommandFailed;
    }
    if (!reply.empty()) std::printf("%s\n", session.out().Red(reply).c_str());
    session.ReportError(node);
    return kExitCommandFailed;
  }
  if (context.options.json) std::printf("{\"node\":%d,\"results\":[%s]}\n", node, results.c_str());
  return kExitOk;
}

int RunSend(const Context& context, int node, const std::vector<std::string>& commands) {
  Session session(context.options);
  if (int code = OpenSession(session)) return code;
  if (!CheckNode(session, node) || !AllSafe(session, commands)) return kExitUsage;
  for (const std::string& command : commands) {
    if (SendVexlCommand(node, command.c_str()) == 1) continue;
    session.ReportError(node);
    return kExitCommandFailed;
  }
  return kExitOk;
}

int RunPing(const Context& context, int only) {
  Session session(context.options);
  if (int code = OpenSession(session)) return code;
  if (only && !CheckNode(session, only)) return kExitUsage;
  int result = kExitOk;
  std::string rows;
  for (uint16_t node = 1; node <= session.count(); ++node) {
    if (only && node != only) continue;
    int32_t word = 0;
    char* hw = nullptr;
    bool ok = Ping(node, &word, &hw) == 1;
    std::string address = hw ? hw : "";
    DeleteString(hw);
    if (!ok) {
      result = kExitCommandFailed;
      if (context.options.json) {
        rows += std::string(rows.empty() ? "" : ",") + "{\"node\":" + std::to_string(node) +
                ",\"address\":" + JsonString(session.address(node)) +
                ",\"ok\":false,\"error\":" + ErrorJson(TakeLastError()) + "}";
        continue;
      }
      session.ReportError(node);
      continue;
    }
    char text[160];
    if (context.options.json) {
      std::snprintf(text, sizeof text,
                    "{\"node\":%u,\"address\":%s,\"ok\":true,\"word\":%u,\"hardware\":%s}", node,
                    JsonString(session.address(node)).c_str(), static_cast<uint32_t>(word),
                    JsonString(address).c_str());
      rows += std::string(rows.empty() ? "" : ",") + text;
      continue;
    }
    std::printf("%u  %-15s  word 0x%08X  hardware %s\n", node, session.address(node).c_str(),
                static_cast<uint32_t>(word), address.c_str());
  }
  if (context.options.json) std::printf("{\"drives\":[%s]}\n", rows.c_str());
  return result;
}

int RunGet(const Context& context, int node, const std::string& code) {
  Session session(context.options);
  if (int exit = OpenSession(session)) return exit;
  if (!CheckNode(session, node)) return kExitUsage;
  if (!IsCode(code)) {
    PrintError(session.err(), "error: " + JsonString(code) + " is not a parameter code");
    return kExitUsage;
  }
  std::string value;
  if (!session.Query(static_cast<uint16_t>(node), code, &value)) {
    session.ReportError(node);
    return kExitCommandFailed;
  }
  if (context.options.json) {
    std::printf("{\"node\":%d,\"code\":%s,\"value\":%s}\n", node, JsonString(code).c_str(),
                JsonString(value).c_str());
  } else {
    std::printf("%s\n", value.c_str());
  }
  return kExitOk;
}

int RunSet(const Context& context, int node, const std::string& code, const std::string& value) {
  Session session(context.options);
  if (int exit = OpenSession(session)) return exit;
  if (!CheckNode(session, node)) return kExitUsage;
  if (!IsCode(code) || !IsSafeCommand(value) || value.find(' ') != std::string::npos) {
    PrintError(session.err(), "error: " + JsonString(code) + " " + JsonString(value) +
                                  " is not a parameter code and value");
    return kExitUsage;
  }
  std::string reply;
  bool ok = session.Execute(static_cast<uint16_t>(node), code + value, &reply);
  if (ok && reply.compare(0, 1, "%") != 0) {
    PrintError(session.err(), "error: the drive answered " + JsonString(reply) + " to " +
                                  JsonString(code + value) + ", not %");
    return kExitCommandFailed;
  }
  if (!ok) {
    session.ReportError(node);
    return kExitCommandFailed;
  }
  return kExitOk;
}

}  // namespace

void AddRawCommands(CLI::App& app, Context& context) {
  struct Args {
    int node = 1;
    std::vector<std::string> commands;
    std::string code;
    std::string value;
    int ping_node = 0;
  };
  auto args = std::make_shared<Args>();

  auto* exec = app.add_subcommand("exec", "Execute Vexl commands and print each reply");
  exec->add_option("--node", args->node, "Drive to address, from 1 (default 1)");
  exec->add_option("commands", args->commands, "Commands, e.g. AC25 VE")->required();
  exec->callback(
      [&context, args] { context.exit_code = RunExec(context, args->node, args->commands); });

  auto* send = app.add_subcommand("send", "Send Vexl commands without waiting for replies");
  send->add_option("--node", args->node, "Drive to address, from 1 (default 1)");
  send->add_option("commands", args->commands, "Commands")->required();
  send->callback(
      [&context, args] { context.exit_code = RunSend(context, args->node, args->commands); });

  auto* ping = app.add_subcommand("ping", "Ping drives: reply word and hardware address");
  ping->add_option("--node", args->ping_node, "Only this drive (default all)");
  ping->callback([&context, args] { context.exit_code = RunPing(context, args->ping_node); });

  auto* get = app.add_subcommand("get", "Read a parameter by its code (AC, VE, HV1, ...)");
  get->add_option("--node", args->node, "Drive to address, from 1 (default 1)");
  get->add_option("code", args->code, "Parameter code")->required();
  get->callback([&context, args] { context.exit_code = RunGet(context, args->node, args->code); });

  auto* set = app.add_subcommand("set", "Write a parameter by its code: set AC 25");
  set->add_option("--node", args->node, "Drive to address, from 1 (default 1)");
  set->add_option("code", args->code, "Parameter code")->required();
  set->add_option("value", args->value, "Value as the drive reads it")->required();
  set->callback([&context, args] {
    context.exit_code = RunSet(context, args->node, args->code, args->value);
  });
}

}  // namespace nvcli
