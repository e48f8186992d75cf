// A scripted language server for the client and manager tests.
//   zuv_lsp_fake_server <script> <log file> <start count file>
// It appends every message it receives to the log (one body per line), counts its
// starts, and follows the script, one rule per line ("#" starts a comment):
//   reply <method> <json>            the result for requests of that method
//   error <method> <code> <data|-> <message>
//   errortimes <method> <n> <code> <data|-> <message>   only the first n requests fail
//   delay <method> <ms>              answer requests of that method after a pause
//   never <method>                   requests of that method get no reply
//   notify <on> <method> <json>      push a notification when <on> arrives
//   request <on> <method> <json>     send a server request when <on> arrives
//   raw <on> <text>                  write bytes (\r \n \\ escapes) when <on> arrives
//   huge <on>                        announce 2^41 bytes, send ten, exit 0
//   big <method> <n>                 reply with a JSON string of n bytes
//   exit <on> <status>               exit at once when <on> arrives
//   stderr <on> <n>                  write a line of n bytes to the error stream
//   stderrtext <on> <text>           write a text line to the error stream
// Without rules: "initialize" answers {"capabilities":{}}, "shutdown" null, the "exit"
// notification ends the process, other requests answer null.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "jsonrpc/codec.h"
#include "jsonrpc/stream.h"

namespace {

using namespace zuv::jsonrpc;

struct Rule {
  std::string kind, on, a, rest;
};

std::vector<Rule> rules;
std::string log_path;

void WriteAll(int fd, const std::string& s) {
  if (zuv::base::WriteAll(fd, s)) std::_Exit(9);
}

void SendBody(const std::string& body) {
  WriteAll(1, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char e = s[++i];
      out += e == 'r' ? '\r' : e == 'n' ? '\n' : e;
    } else {
      out += s[i];
    }
  }
  return out;
}

void Log(const std::string& body) {
  std::ofstream f(log_path, std::ios::app);
  f << body << "\n";
}

void LoadScript(const std::string& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    Rule r;
    ls >> r.kind >> r.on;
    if (r.kind == "reply" || r.kind == "raw" || r.kind == "stderrtext") {
      std::getline(ls >> std::ws, r.rest);
    } else if (r.kind == "error") {
      std::string data;
      ls >> r.a >> data;
      std::getline(ls >> std::ws, r.rest);
      r.a += " " + data;
    } else if (r.kind == "errortimes") {
      std::string times, code, data;
      ls >> times >> code >> data;
      std::getline(ls >> std::ws, r.rest);
      r.a = code + " " + data + " " + times;
    } else if (r.kind == "notify" || r.kind == "request") {
      ls >> r.a;
      std::getline(ls >> std::ws, r.rest);
    } else {
      ls >> r.a;
    }
    rules.push_back(r);
  }
}

void CountStart(const std::string& path) {
  int n = 0;
  {
    std::ifstream in(path);
    in >> n;
  }
  std::ofstream(path) << n + 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  LoadScript(argv[1]);
  log_path = argv[2];
  CountStart(argv[3]);
  auto stream = FdStream::Make(0, -1);
  if (!stream.ok()) return 3;
  Codec codec(*stream, nullptr, 0);
  int server_ids = 0;
  std::map<std::string, int> seen;  // requests received per method
  for (;;) {
    auto body = codec.ReceiveBody();
    if (!body.ok()) return 0;
    Log(*body);
    auto m = Message::Decode(*body);
    if (!m.ok()) continue;
    const std::string& method = m->Method;
    for (const auto& r : rules) {
      if (r.on != method) continue;
      if (r.kind == "notify") {
        SendBody(R"({"jsonrpc":"2.0","method":")" + r.a + R"(","params":)" + r.rest + "}");
      } else if (r.kind == "request") {
        SendBody(R"({"jsonrpc":"2.0","id":"s)" + std::to_string(++server_ids) + R"(","method":")" + r.a +
                 R"(","params":)" + r.rest + "}");
      } else if (r.kind == "raw") {
        WriteAll(1, Unescape(r.rest));
      } else if (r.kind == "huge") {
        WriteAll(1, "Content-Length: 2199023255552\r\n\r\n0123456789");
        std::_Exit(0);
      } else if (r.kind == "exit") {
        std::_Exit(std::atoi(r.a.c_str()));
      } else if (r.kind == "stderr") {
        WriteAll(2, std::string(static_cast<size_t>(std::atol(r.a.c_str())), 'e') + "\n");
      } else if (r.kind == "stderrtext") {
        WriteAll(2, r.rest + "\n");
      }
    }
    if (method == "exit" && !m->HasID()) return 0;
    if (!m->IsRequest()) continue;
    std::string result = method == "initialize" ? R"({"capabilities":{}})" : "null";
    bool answer = true;
    std::string error;
    int nth = ++seen[method];
    for (const auto& r : rules) {
      if (r.on != method) continue;
      if (r.kind == "delay") std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(r.a.c_str())));
      if (r.kind == "reply") result = r.rest;
      if (r.kind == "never") answer = false;
      if (r.kind == "big") result = "\"" + std::string(static_cast<size_t>(std::atol(r.a.c_str())), 'x') + "\"";
      if (r.kind == "error" || r.kind == "errortimes") {
        std::istringstream es(r.a);
        std::string code, data;
        int times = 0;
        es >> code >> data >> times;
        if (r.kind == "errortimes" && nth > times) continue;
        error = R"({"code":)" + code + R"(,"message":")" + r.rest + "\"" + (data == "-" ? "" : ",\"data\":" + data) + "}";
      }
    }
    if (!answer) continue;
    if (!error.empty())
      SendBody(R"({"jsonrpc":"2.0","id":)" + m->ID.data + R"(,"error":)" + error + "}");
    else
      SendBody(R"({"jsonrpc":"2.0","id":)" + m->ID.data + R"(,"result":)" + result + "}");
  }
}
