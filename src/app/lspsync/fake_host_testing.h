// A host for the language-service tests: tabs held in memory, a UI loop that is a
// queue the test drains, and a clock advanced by hand.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "app/lspsync/language_services.h"
#include "asynctask/manual_clock_testing.h"
#include "jsonrpc/json.h"
#include "lsp/fake_server_testing.h"
#include "lsp/uri.h"

namespace zuv::app::testing {

using namespace std::chrono_literals;

using asynctask::testing::ManualClock;

// The defaults describe an ordinary file tab. Clear IsFile for a content tab, which the document
// queries then leave out.
struct Tab {
  std::string Path, Language;
  std::vector<std::string> Lines;
  bool Virtual = false;
  bool IsFile = true;
};

// Keeps the callbacks as well as the texts, so a test can press a button by calling Action or
// SecondaryAction.
struct Notification {
  std::string Text, Label, Secondary;
  StatusLevel Level;
  std::chrono::milliseconds Duration;
  std::function<void()> Action, SecondaryAction;
};

// Each call from the services is answered from these fields or recorded in them, so a test sets
// state up first and reads the effects afterwards. Of the overrides, only Post and LogOutput take
// the lock, as they alone may be called from another thread.
class FakeHost : public LanguageServices::Host {
 public:
  // UI-loop state (the test thread).
  std::vector<Tab> tabs;
  // An index into tabs, or -1 when no tab is active; Active() then returns an empty document.
  int active = -1;
  std::vector<std::string> folders;
  std::map<std::string, std::map<std::string, std::vector<ui::Diagnostic>>> sources;  // source -> path -> list
  std::vector<std::string> cleared;
  std::vector<std::pair<std::string, StatusLevel>> statuses;
  std::vector<Notification> notifications;
  std::vector<std::string> urls;
  config::LSPSettings saved;
  // deliveries and wakeUps are counted by Drain as records leave the queue, the other two by the
  // host calls themselves.
  int persisted = 0, stateChanges = 0, deliveries = 0, wakeUps = 0;
  std::vector<std::string> restarted;
  // Set by Rig once the services exist. Drain dereferences it for every record, so it must be set
  // before the first one is handled.
  LanguageServices* svc = nullptr;

  // Any thread.
  std::mutex mu;
  std::deque<LanguageRecord> queue;
  std::vector<std::string> output;

  LanguageServices::ActiveDocument Active() override {
    if (active < 0) return {};
    const Tab& t = tabs[static_cast<size_t>(active)];
    return {t.Path, t.Language, t.IsFile, t.Virtual};
  }
  std::vector<LanguageServices::OpenDocument> OpenDocuments() override {
    std::vector<LanguageServices::OpenDocument> out;
    for (const auto& t : tabs) {
      if (!t.IsFile) continue;
      std::string text;
      // Puts newlines between lines only, so {"a", "b"} gives "a\nb" and a single empty line gives
      // an empty text.
      for (size_t i = 0; i < t.Lines.size(); i++) text += (i ? "\n" : "") + t.Lines[i];
      out.push_back({t.Path, t.Language, text});
    }
    return out;
  }
  std::vector<LanguageServices::OpenFile> OpenFiles() override {
    std::vector<LanguageServices::OpenFile> out;
    // Stricter than OpenDocuments: virtual tabs and tabs without a path or language are left out
    // as well.
    for (const auto& t : tabs)
      if (t.IsFile && !t.Virtual && !t.Path.empty() && !t.Language.empty()) out.push_back({t.Path, t.Language});
    return out;
  }
  std::optional<std::vector<std::string>> TabLines(const std::string& path) override {
    // With the same path open twice, the first tab in order wins.
    for (const auto& t : tabs)
      if (t.IsFile && t.Path == path) return t.Lines;
    return std::nullopt;
  }
  std::vector<std::string> WorkspaceFolders() override { return folders; }
  void SetDiagnosticsSource(const std::string& source, const std::string& path,
                            std::vector<ui::Diagnostic> diags) override {
    // An empty list removes the path, so Diags returns nullptr for "no diagnostics" and a stored
    // list has at least one entry.
    if (diags.empty())
      sources[source].erase(path);
    else
      sources[source][path] = std::move(diags);
  }
  void ClearDiagnosticsSource(const std::string& source) override {
    sources.erase(source);
    cleared.push_back(source);
  }
  base::Error Post(LanguageRecord record) override {
    // Only queues the record. Handling it here would run the services on the caller's thread
    // instead of the UI loop.
    std::lock_guard<std::mutex> lock(mu);
    queue.push_back(std::move(record));
    return {};
  }
  void StatusMessage(const std::string& text, StatusLevel level) override { statuses.emplace_back(text, level); }
  void ShowNotificationWithAction(const std::string& text, StatusLevel level, std::chrono::milliseconds duration,
                                  const std::string& label, std::function<void()> action,
                                  const std::string& secondary_label,
                                  std::function<void()> secondary_action) override {
    notifications.push_back({text, label, secondary_label, level, duration, std::move(action),
                             std::move(secondary_action)});
  }
  void OpenURL(const std::string& address) override { urls.push_back(address); }
  void persistSettings(const std::function<void(config::LSPSettings&)>& change) override {
    change(saved);
    persisted++;
  }
  void LogOutput(const std::string& source, const std::string& level, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu);
    output.push_back(source + " " + level + ": " + text);
  }
  void ServerStateChanged() override { stateChanges++; }
  void AfterRestart(const std::string& server) override { restarted.push_back(server); }

  // Runs the queued records through the services; the number handled.
  int Drain() {
    int n = 0;
    // Looks at the queue afresh each time round, so records posted while another is being handled
    // are run in the same call.
    for (;;) {
      std::optional<LanguageRecord> r;
      {
        // The lock covers only the pop. Handling a record can lead back to Post or LogOutput,
        // which take the same mutex and would deadlock.
        std::lock_guard<std::mutex> lock(mu);
        if (queue.empty()) return n;
        r = std::move(queue.front());
        queue.pop_front();
      }
      // Must come before the move below. The count goes up just before the delivery runs, but a
      // DrainUntil condition sees both done, as it is tested only after Drain returns.
      if (std::holds_alternative<LSPDelivery>(*r)) deliveries++;
      if (std::holds_alternative<LSPWakeUp>(*r)) wakeUps++;
      svc->HandleRecord(std::move(*r));
      n++;
    }
  }
  // Drains until cond holds; false after the (generous) limit.
  bool DrainUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = 15s) {
    // Real time, not the manual clock: the servers work in real time, and waiting here must not
    // trigger delayed pulls.
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      Drain();
      if (cond()) return true;
      // Tested after cond, so the condition is checked at least once however short the limit is.
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  bool HasStatus(const std::string& text) const {
    for (const auto& [t, _] : statuses)
      if (t == text) return true;
    return false;
  }
  // The pointer leads into sources and is valid only until that path's list is removed or its
  // source cleared, so fetch it again after draining.
  const std::vector<ui::Diagnostic>* Diags(const std::string& source, const std::string& path) const {
    auto s = sources.find(source);
    if (s == sources.end()) return nullptr;
    auto p = s->second.find(path);
    return p == s->second.end() ? nullptr : &p->second;
  }
};

// One received notice or request of a document: "didOpen 1", "didChange 3",
// "didSave", "didClose", "diagnostic"; with the text of opens and changes in `text`.
struct Seen {
  std::string what;
  std::string uri;
  std::string text;
};

inline std::vector<Seen> DocTraffic(const lsp::testing::FakeServer& fake) {
  std::vector<Seen> out;
  // Parses every message afresh on each call, so a result is a snapshot in the order received and
  // does not grow afterwards.
  for (const auto& body : fake.Messages()) {
    auto doc = jsonrpc::json::Doc::Parse(body);
    if (!doc.ok()) continue;
    auto root = (*doc)->Root();
    std::string method = root.Get("method").Str();
    auto params = root.Get("params");
    if (method == "initialize") {
      // Has no URI, yet it is kept so that Whats can show where a server was started again between
      // document notices.
      out.push_back({"initialize", "", ""});
      continue;
    }
    const std::string prefix = "textDocument/";
    // Drops everything that is not about a document, such as responses, which have no method.
    if (method.rfind(prefix, 0) != 0) continue;
    std::string name = method.substr(prefix.size());
    auto td = params.Get("textDocument");
    Seen s{name, td.Get("uri").Str(), ""};
    if (name == "didOpen") {
      // A missing version shows as -1, so "didOpen -1" in a failure means the field was absent.
      s.what += " " + std::to_string(td.Get("version").Int().value_or(-1));
      s.text = td.Get("text").Str();
    } else if (name == "didChange") {
      s.what += " " + std::to_string(td.Get("version").Int().value_or(-1));
      auto changes = params.Get("contentChanges");
      // Each change overwrites the one before, so the text of the last change is kept.
      for (auto it = changes.begin(); it != changes.end(); ++it) s.text = (*it).Get("text").Str();
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The `what` of every entry for one URI (and the initialize requests).
inline std::vector<std::string> Whats(const std::vector<Seen>& seen, const std::string& uri) {
  std::vector<std::string> out;
  for (const auto& s : seen)
    if (s.uri == uri || s.what == "initialize") out.push_back(s.what);
  return out;
}

inline int Count(const std::vector<Seen>& seen, const std::string& what, const std::string& uri) {
  int n = 0;
  // The whole string must match, version included: "didChange" alone does not count "didChange 3".
  for (const auto& s : seen) n += s.what == what && s.uri == uri;
  return n;
}

inline std::shared_ptr<config::LSPSettings> Servers(std::map<std::string, config::LSPServerConfig> servers) {
  auto s = std::make_shared<config::LSPSettings>();
  s->Servers = std::move(servers);
  return s;
}

// Services over a real manager, the fake host and a manual clock.
struct Rig {
  // Declared before svc, which holds a reference to it, so the host is destroyed after the
  // services.
  FakeHost host;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<lsp::Manager> manager;
  std::unique_ptr<LanguageServices> svc;

  explicit Rig(std::shared_ptr<config::LSPSettings> settings, bool with_manager = true) {
    if (with_manager) {
      manager = std::make_shared<lsp::Manager>(settings);
      // Limits how long a shutdown waits, so a server that does not exit cannot hold up the end of
      // a test for long.
      manager->ShutdownWait = 1s;
    }
    LanguageServices::Options o;
    // Delays such as the 500 ms before a pull pass only when the test calls Advance.
    o.Clock = clock;
    svc = std::make_unique<LanguageServices>(host, manager, settings, o);
    // The host needs the services to handle records and the services need the host to be built, so
    // this link is closed afterwards, before the callbacks can bring in records.
    host.svc = svc.get();
    svc->InstallManagerCallbacks();
  }
  ~Rig() {
    // The manager stops first, while the services its callbacks reach still exist. The services
    // then join their workers, with the host still alive.
    if (manager) manager->Shutdown();
    svc.reset();
  }
  // Adds a tab and makes it active; the open notice follows.
  int Open(const std::string& path, const std::string& language, std::vector<std::string> lines) {
    host.tabs.push_back({path, language, lines});
    host.active = static_cast<int>(host.tabs.size()) - 1;
    svc->NotifyLSPOpen(path, language, lines);
    return host.active;
  }
  // Replaces the active tab's lines and sends the change, as the pane's change callback does.
  DoneSignal Edit(std::vector<std::string> lines, bool pull = false) {
    // Needs an active tab, so call Open first; an index of -1 would be out of range.
    Tab& t = host.tabs[static_cast<size_t>(host.active)];
    // The tab is updated before the notice, so anything that reads the host's lines from here on
    // sees the same text the server is sent.
    t.Lines = std::move(lines);
    DoneSignal d = svc->NotifyLSPChange(t.Path, t.Language, t.Lines);
    if (pull) {
      // Any background pull for this document asks about the text before the edit. It is cancelled
      // first, then the delayed pull is scheduled for the new text.
      svc->cancelBackgroundPull(t.Path, t.Language);
      svc->ScheduleDiagnosticPull(false);
    }
    return d;
  }
};

}  // namespace zuv::app::testing
