/*
 * Carries out plugin automation actions such as clicks, typing, waits, commands and queries, and
 * returns each result as JSON text. wirePluginAutomation gives the plugin a RunAutomation that
 * ends up in runAutomation, with two ways to reach the UI loop: Input posts a single event, Main
 * posts a function. Input actions are turned into events on the worker and sent one at a time,
 * while loopAction builds the function for actions such as open or command. Both ways create a
 * request lifecycle that awaitPluginAction waits on, and the loop's handling of posted functions
 * has to be registered through installPluginAutomation.
 */
#include "app/plugins/automation.h"

#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/exec/driver.h"
#include "app/exec/handoff.h"
#include "app/exec/script.h"
#include "app/plugins/acts.h"
#include "app/plugins/bridge.h"
#include "app/plugins/input.h"
#include "app/shell/app.h"
#include "app/shell/debug_dump.h"
#include "base/text.h"
#include "command/command.h"
#include "plugin/host.h"
#include "plugin/lua_json.h"
#include "plugin/plugin.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

using std::chrono::milliseconds;
using Json = nlohmann::json;
using lifecycle = RequestLifecycle<base::Error>;

// Bounds one hand-off, not the action: each of a drag's twelve events gets its own five seconds.
constexpr auto kStepLimit = std::chrono::seconds(5);
constexpr milliseconds kMaxWait{30000};
constexpr milliseconds kWaitForPoll{25};
constexpr int64_t kMaxScroll = 1000;

tui::Event mouseAt(int64_t x, int64_t y, uint16_t buttons) {
  return tui::MouseEvent{static_cast<int>(x), static_cast<int>(y), buttons, tui::ModNone};
}

// Each event handed over in turn; the first error ends the action.
base::Error sendAll(const base::Context& ctx, const AutomationLoop& loop, std::vector<tui::Event> events) {
  for (auto& ev : events)
    if (auto err = loop.Input(ctx, std::move(ev))) return err;
  return {};
}

// Reads an optional sign and one to seven digits. The length limit keeps std::stoll from
// overflowing, and the empty check makes f[0] below valid. "-3" is read as 3 and then negated.
base::Result<int64_t> scrollField(std::string_view f) {
  std::string_view digits = f;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return base::Error::New("invalid scroll coordinates or count (maximum 1000)");
  int64_t v = std::stoll(std::string(digits));
  return f[0] == '-' ? -v : v;
}

base::Error scroll(const base::Context& ctx, const AutomationLoop& loop, std::string_view args) {
  auto fields = base::Fields(args);
  if (fields.size() != 3) return base::Error::New("scroll requires x y signed-count");
  int64_t v[3];
  for (int i = 0; i < 3; ++i) {
    auto n = scrollField(fields[static_cast<size_t>(i)]);
    if (!n.ok()) return n.error();
    v[i] = *n;
  }
  // Checked before the events are built: a field alone may be as large as 9999999, and each unit
  // of the count becomes one event.
  if (v[2] < -kMaxScroll || v[2] > kMaxScroll)
    return base::Error::New("invalid scroll coordinates or count (maximum 1000)");
  // The sign picks the direction and the size the number of events: "10 5 -3" sends three wheel-up
  // events at 10,5, and a count of 0 sends none and still succeeds.
  uint16_t wheel = v[2] < 0 ? tui::WheelUp : tui::WheelDown;
  std::vector<tui::Event> events(static_cast<size_t>(v[2] < 0 ? -v[2] : v[2]), mouseAt(v[0], v[1], wheel));
  return sendAll(ctx, loop, std::move(events));
}

// Runs on the worker without the loop, so it still works while an approval is pending.
base::Error wait(const base::Context& ctx, std::string_view args) {
  auto d = parseExecMilliseconds(args, true);
  if (!d.ok()) return d.error();
  if (*d > kMaxWait) return base::Error::New("wait cannot exceed 30000 ms");
  if (ctx.Wait(*d)) return ctx.Err();
  return {};
}

// Terminal views count as blank unless the plugin may read terminals.
base::Error waitFor(const base::Context& ctx, const AutomationLoop& loop, App* a,
                    const std::shared_ptr<plugin::Plugin>& p, std::string_view args) {
  auto w = parseWaitForArgs(args);
  if (!w.ok()) return w.error();
  if (w->Timeout > kMaxWait) return base::Error::New("wait-for cannot exceed 30000 ms");
  // Set once, so time spent waiting for the loop counts too. The check comes after a look at the
  // screen, so text is looked for at least once even with a very short timeout.
  auto deadline = std::chrono::steady_clock::now() + w->Timeout;
  // Shared with the posted function, which may outlive this call when the request is given up.
  auto found = std::make_shared<bool>(false);
  for (;;) {
    if (auto err = loop.Main(ctx, [a, p, found, text = w->Text] {
          *found = a->Screenshot(p->Granted.TerminalRead).find(text) != std::string::npos;
          return base::Error{};
        }))
      return err;
    if (*found) return {};
    if (std::chrono::steady_clock::now() > deadline)
      return base::Error::New("timed out waiting for " + base::Quote(args));
    if (ctx.Wait(kWaitForPoll)) return ctx.Err();
  }
}

// The loop's half of an action run there: its JSON text, or an error.
using mainAction = std::function<base::Result<std::string>()>;

base::Result<std::string> encode(const Json& v) { return plugin::encodeJSON(v); }

base::Result<std::string> ok() { return encode(Json{{"ok", true}}); }

// Runs on the loop. Being allowed to start is not the whole answer: act can hold a refusal by the
// end, so it is asked after the command and the editor flush.
base::Error runCommand(App& a, const std::shared_ptr<plugin::Plugin>& p, const std::string& id) {
  if (!a.Reg || !a.Reg->Get(id).second) return base::Error::New("unknown command " + base::Quote(id));
  if (!p) return base::Error::New(kAutomationUnavailable);
  if (auto err = pluginMayRunCommand(a, *p, id, RefusalText::Check)) return err;
  PluginAct act(a, p, RefusalText::Check);
  a.Reg->Execute(id);
  AppExecUI(a).FlushEditorChange();
  return act.Refusal();
}

struct openArgs {
  std::string path;
  int64_t line = 0;
  bool readOnly = false;
};

// Fields of the wrong type are passed over as if absent, so only the path can make a well-formed
// argument fail: {"line": 3} and a bare array both give "open requires path".
base::Result<openArgs> parseOpen(std::string_view args) {
  auto v = plugin::decodeJSON(args);
  if (!v.ok()) return v.error();
  openArgs o;
  if (v->is_object()) {
    if (auto it = v->find("path"); it != v->end() && it->is_string()) o.path = it->get<std::string>();
    if (auto it = v->find("line"); it != v->end() && it->is_number()) {
      double d = it->get<double>();
      // The range is tested before the cast, as converting a double that does not fit is
      // undefined. 12.7 becomes 12; negative numbers, NaN and anything from 1e15 up become 0.
      o.line = d > 0 && d < 1e15 ? static_cast<int64_t>(d) : 0;
    }
    if (auto it = v->find("readonly"); it != v->end() && it->is_boolean()) o.readOnly = it->get<bool>();
  }
  if (o.path.empty()) return base::Error::New("open requires path");
  return o;
}

// The function the loop runs for action; an argument error before anything is posted.
base::Result<mainAction> loopAction(App* a, const std::shared_ptr<plugin::Plugin>& p, std::string_view action,
                                    std::string_view argsView) {
  // A copy, because the functions below run later on the loop and must not depend on the caller's
  // buffer.
  std::string args(argsView);
  if (action == "copy")
    return mainAction([a] {
      a->Copy();
      return ok();
    });
  if (action == "paste")
    return mainAction([a, p, args]() -> base::Result<std::string> {
      if (!p) return base::Error::New(kAutomationUnavailable);
      PluginAct act(*a, p, RefusalText::Check);
      AppExecUI ui(*a);
      if (!args.empty()) ui.PasteText(args);
      ui.FlushEditorChange();
      if (auto err = act.Refusal()) return err;
      return ok();
    });
  if (action == "open") {
    auto o = parseOpen(args);
    if (!o.ok()) return o.error();
    return mainAction([p, o = *o]() -> base::Result<std::string> {
      // The opened text is the plugin's to read: its file grant decides, as for open_file.
      if (!p->Filesystem) return base::Error::New("filesystem API not available");
      if (auto err = p->Filesystem->CheckRead(o.path)) return err;
      if (p->OpenFile) p->OpenFile(o.path, o.line, o.readOnly);
      return ok();
    });
  }
  if (action == "panel")
    return mainAction([a, args]() -> base::Result<std::string> {
      if (!focusBottomPanel(*a, args)) return base::Error::New("unknown panel " + base::Quote(args));
      return ok();
    });
  if (action == "command")
    return mainAction([a, p, args]() -> base::Result<std::string> {
      if (auto err = runCommand(*a, p, args)) return err;
      return ok();
    });
  if (action == "exec")
    return mainAction([a, p, args]() -> base::Result<std::string> {
      // The first command whose title matches exactly is taken; from there the same checks apply
      // as for a command given by id.
      std::string id;
      if (a->Reg)
        for (const auto& c : a->Reg->List())
          if (c.Title == args) {
            id = c.ID;
            break;
          }
      if (id.empty()) return base::Error::New("unknown command title " + base::Quote(args));
      if (auto err = runCommand(*a, p, id)) return err;
      return ok();
    });
  if (action == "debug")
    return mainAction([a]() -> base::Result<std::string> {
      try {
        return EncodeDebugState(BuildDebugState(*a), -1);
      } catch (const std::exception& e) {
        return base::Error::New(e.what());
      }
    });
  if (action == "buffer")
    return mainAction([p] {
      Json out{{"path", ""}, {"text", ""}, {"cursor", {{"line", 1}, {"col", 1}}}};
      if (auto e = p->Editor) {
        auto c = e->CursorPos();
        out = Json{{"path", e->FilePath()}, {"text", e->BufferText()}, {"cursor", {{"line", c.Line + 1}, {"col", c.Col + 1}}}};
      }
      return encode(out);
    });
  if (action == "session")
    return mainAction([a] {
      Json folders = Json::array();
      for (const auto& f : a->Workspace.Folders) folders.push_back(f.Path);
      std::string active;
      if (a->EditorGroup)
        if (auto* t = a->EditorGroup->activeTab()) active = t->FilePath;
      return encode(Json{{"active_file", active},
                         {"pid", static_cast<int64_t>(getpid())},
                         {"version", a->Version},
                         {"workspaces", folders}});
    });
  if (action == "commands")
    return mainAction([p] {
      Json list = Json::array();
      if (p->ListCommands)
        for (const auto& c : p->ListCommands()) list.push_back(Json{{"id", c.ID}, {"title", c.Title}});
      return encode(list);
    });
  if (action == "clipboard")
    return mainAction([p] { return encode(Json(p->ClipboardRead ? p->ClipboardRead() : std::string())); });
  if (action == "screenshot")
    return mainAction([a, p] { return encode(Json(a->Screenshot(p->Granted.TerminalRead))); });
  return base::Error::New("unknown automation action " + base::Quote(action));
}

}  // namespace

base::Result<std::string> runAutomation(const base::Context& ctx, const AutomationLoop& loop, App* a,
                                        const std::shared_ptr<plugin::Plugin>& p, std::string_view action,
                                        std::string_view args) {
  base::Error err;
  if (action == "key" || action == "type") {
    // All events are built before the first is sent, so a bad argument leaves the window
    // untouched.
    auto events = action == "key" ? pluginKeyEvents(args) : pluginTextEvents(args);
    if (!events.ok()) return events.error();
    err = sendAll(ctx, loop, std::move(*events));
  } else if (action == "click" || action == "rclick" || action == "hover") {
    auto pt = parseCoordinates(action, args, 2);
    if (!pt.ok()) return pt.error();
    int64_t x = pt->X[0], y = pt->Y[0];
    if (action == "hover") {
      err = loop.Input(ctx, mouseAt(x, y, tui::ButtonNone));
    } else {
      uint16_t button = action == "click" ? tui::ButtonPrimary : tui::ButtonSecondary;
      err = sendAll(ctx, loop, {mouseAt(x, y, button), mouseAt(x, y, tui::ButtonNone)});
    }
  } else if (action == "drag") {
    auto pt = parseCoordinates(action, args, 4);
    if (!pt.ok()) return pt.error();
    int64_t x1 = pt->X[0], y1 = pt->Y[0], x2 = pt->X[1], y2 = pt->Y[1];
    // One press, ten moves with the button held and one release make twelve events. For "0 0 5 3"
    // the moves run from 0,0 to 5,3 and the release is at 5,3.
    std::vector<tui::Event> events{mouseAt(x1, y1, tui::ButtonPrimary)};
    for (int64_t i = 1; i <= 10; ++i)
      events.push_back(mouseAt(dragPoint(x1, x2, i), dragPoint(y1, y2, i), tui::ButtonPrimary));
    events.push_back(mouseAt(x2, y2, tui::ButtonNone));
    err = sendAll(ctx, loop, std::move(events));
  } else if (action == "scroll") {
    err = scroll(ctx, loop, args);
  } else if (action == "wait") {
    err = wait(ctx, args);
  } else if (action == "wait-for") {
    err = waitFor(ctx, loop, a, p, args);
  } else {
    auto fn = loopAction(a, p, action, args);
    if (!fn.ok()) return fn.error();
    // Stays empty if Main reports success without running the function, as the fake loop in the
    // tests does; the plain ok below is then the answer. Shared because the function may outlive
    // this call.
    auto result = std::make_shared<std::optional<std::string>>();
    err = loop.Main(ctx, [fn = std::move(*fn), result]() -> base::Error {
      auto r = fn();
      if (!r.ok()) return r.error();
      *result = std::move(*r);
      return {};
    });
    if (err) return err;
    if (*result) return std::move(**result);
  }
  if (err) return err;
  return ok();
}

// The five-second limit is put on a child context. When it ends, Notify wakes the waiter so that
// its stop test is looked at again; the weak pointer keeps the callback from holding the request
// alive.
base::Error awaitPluginAction(const base::Context& ctx, const std::shared_ptr<lifecycle>& lc) {
  auto [c, cancel] = base::WithTimeout(ctx, kStepLimit);
  std::weak_ptr<lifecycle> w = lc;
  c.AfterDone([w] {
    if (auto l = w.lock()) l->Notify();
  });
  const base::Context& step = c;
  if (auto got = lc->WaitDone(std::nullopt, [&step] { return step.Done(); })) return *got;
  // Abandon fails once the loop has taken the request, so an error returned here means the action
  // did not run.
  if (lc->Abandon()) return step.Err();
  // Taken by the loop: its answer follows whatever the step costs.
  return *lc->WaitDone(std::nullopt, nullptr);
}

void installPluginAutomation(App& a) { RegisterExecPayloads(a); }

void wirePluginAutomation(App& a, const std::shared_ptr<plugin::Plugin>& p) {
  App* ap = &a;
  auto post = loopPoster(a);
  auto guard = pluginInputGuard(p);
  // Weak, because RunAutomation is stored in the plugin itself and a strong pointer there would
  // keep it alive for good.
  std::weak_ptr<plugin::Plugin> w = p;
  AutomationLoop loop;
  loop.Input = [post, guard, w](const base::Context& ctx, tui::Event ev) -> base::Error {
    if (ctx.Done()) return ctx.Err();
    auto lc = std::make_shared<lifecycle>();
    if (!post(pluginInput{{std::move(ev)}, lc, guard, w})) return base::Error::New("event queue closed");
    return awaitPluginAction(ctx, lc);
  };
  loop.Main = [post, guard, ap](const base::Context& ctx, std::function<base::Error()> fn) -> base::Error {
    if (ctx.Done()) return ctx.Err();
    auto lc = std::make_shared<lifecycle>();
    auto run = [ctx, guard, ap, fn = std::move(fn)]() -> base::Error {
      // Asked again on the loop: between posting and running, the context may have ended, the
      // plugin been unloaded or an approval come up.
      if (ctx.Done()) return ctx.Err();
      if (!guard() || !ap->PendingPluginApprovals.empty()) return base::Error::New(kAutomationUnavailable);
      return fn();
    };
    if (!post(ExecMainRequest{std::move(run), lc})) return base::Error::New("event queue closed");
    return awaitPluginAction(ctx, lc);
  };
  p->RunAutomation = [loop, ap, w](const base::Context& ctx, const std::string& action,
                                   const std::string& args) -> base::Result<std::string> {
    // The strong pointer is held for the whole run, so the plugin object lasts until the worker is
    // done with it.
    auto q = w.lock();
    if (!q) return base::Error::New(kAutomationUnavailable);
    return runAutomation(ctx, loop, ap, q, action, args);
  };
}

}  // namespace zuv::app
