/*
 * Turns a path into an absolute one and hands it to gio in a child process, reporting trouble as a
 * single error. MoveContext refuses cancelled contexts and invalid or absent paths first, so gio
 * starts only for something lstat could see. move then finds gio on the search path, and run
 * bounds it by the limit and chooses which error text to pass up.
 */
#include "trash/trash.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/exec.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/process.h"

namespace zuv::trash {

namespace {

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

struct RunOutput {
  std::string Output;
  base::Error Err;
};

// gio's own explanation is kept: it tells the user why the desktop refused.
RunOutput run(const base::Context& ctx, const std::string& program, std::vector<std::string> args,
              std::chrono::milliseconds limit) {
  auto [limited, cancel] = base::WithTimeout(ctx, limit);
  base::Command cmd;
  cmd.Program = program;
  cmd.Args = std::move(args);
  cmd.Mode = base::Capture::Combined;
  cmd.Ctx = limited;
  cmd.OwnGroup = true;
  auto r = base::Run(cmd);
  if (!r.Err) return {std::move(r.Output), {}};
  // Tested before the output is used, so a run cut off by the limit reports the context's error
  // even if gio had already printed something.
  if (limited.Done()) return {std::move(r.Output), limited.Err()};
  std::string trimmed(trimSpace(r.Output));
  if (trimmed.empty()) return {std::move(r.Output), r.Err};
  // Output "  boom  " with exit status 1 gives "<program>: exit status 1: boom", and r.Err stays
  // attached as the cause.
  return {std::move(r.Output), base::Error::WithCause(program + ": " + r.Err.message() + ": " + trimmed, r.Err)};
}

base::Error move(const base::Context& ctx, const std::string& abs, std::chrono::milliseconds limit) {
  auto gio = base::LookPath("gio");
  if (!gio) return base::Error::Wrap("system Trash requires gio (GLib)", gio.error());
  // "--" ends the options: names beginning with "-" are paths.
  return run(ctx, *gio, {"trash", "--", abs}, limit).Err;
}

}  // namespace

base::Error MoveContext(const base::Context& ctx, const std::string& path, std::chrono::milliseconds limit) {
  if (ctx.Done()) return ctx.Err();
  if (path.empty() || path.find('\0') != std::string::npos) return base::PathError("trash", path, EINVAL);
  auto abs = base::Abs(path);
  if (!abs) return base::Error::Wrap("trash " + path, abs.error());
  // lstat does not follow links, so a dangling link still passes.
  struct stat st {};
  if (::lstat(abs->c_str(), &st) != 0) return base::Error::Wrap("trash " + path, base::PathError("lstat", *abs, errno));
  if (auto err = move(ctx, *abs, limit)) return base::Error::Wrap("trash " + path, err);
  return {};
}

}  // namespace zuv::trash
