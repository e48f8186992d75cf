/*
 * Assembles the help screen and the version line as plain strings; printing them is left to the
 * caller. The help text is one fixed block whose columns are aligned by hand, followed by example
 * lines that a small helper pads to a common column. The version, the sample arguments and the
 * documentation address come from outside the literals, so new wording in the block has to keep
 * its columns by counting spaces.
 */
#include "cmd/zuv/usage.h"

#include "cmd/zuv/constants.h"

namespace zuv::cmd::zuv {
namespace {

// Example lines put their description at this column.
constexpr size_t kExampleColumn = 48;

// Pads "  zuv " plus the command up to kExampleColumn. An empty command gives 6 characters and 42
// spaces; "~/projectA ~/projectB" gives 27 and 21, so both descriptions start at column 48.
std::string example(std::string command, std::string_view description) {
  std::string line = "  zuv " + command;
  // A command of 42 characters or more already fills the column, so it gets a single space and its
  // description starts further right instead of running into it.
  if (line.size() < kExampleColumn) line.append(kExampleColumn - line.size(), ' ');
  else line += ' ';
  line += description;
  return line + "\n";
}

}  // namespace

std::string usageText(std::string_view version) {
  std::string s = "zuv ";
  s += version;
  s += " - ZUV Editor, Zonal Utility Vault, an IDE for your terminal\n";
  s +=
      "\n"
      "Usage: zuv [options] [files/folders/URLs...]\n"
      "Set reuseWindow in settings.json to open files and add folders in a running editor.\n"
      "The integrated terminal prefers its parent editor; otherwise the newest wins.\n"
      "\n"
      "Arguments:\n"
      "  files               Open one or more files\n"
      "  file:line[:col]     Open a file with the cursor on that line (and column)\n"
      "  folders             Open directories as workspace roots\n"
      "  .                   Open the current directory\n"
      "  PR URL              Open a GitHub pull request for review\n"
      "  -                   Read stdin into an untitled tab (automatic when stdin\n"
      "                      is a pipe or a redirected file, except with --exec)\n"
      "\n"
      "Options:\n"
      "  --help, -h          Show this help message\n"
      "  --version, -v       Show version\n"
      "  --workspace <file>  Open a saved workspace (.zuv file)\n"
      "  --welcome           Start on the welcome page instead of opening the\n"
      "                      current directory (for desktop launchers)\n"
      "  --config <file>     Use a custom config file\n"
      "  --exec \"commands\"   Execute semicolon-separated commands after startup\n"
      "                      (wait-for TEXT [timeout=MS] waits for visible text;\n"
      "                      invalid or failed actions exit nonzero)\n"
      "  --exec-split-on <s> Split --exec on <s> instead of \";\" (for scripts that\n"
      "                      need to send a literal semicolon)\n"
      "  --plugin <file>     Load a Lua plugin file on startup without approval, with\n"
      "                      the name and permissions of a plugin.zuv.json next to it;\n"
      "                      without one, every permission except system.exec\n"
      "  --new-window        Start a separate editor even when reuseWindow is enabled\n"
      "  --debug             Enable debug mode regardless of config setting\n"
      "  --listen            Start an HTTP command server on 127.0.0.1:4242\n"
      "                      (POST /exec accepts the same script format as --exec)\n"
      "\n"
      "Examples:\n";
  s += example("", "Open current directory");
  s += example(kExampleFiles, "Open specific files");
  s += example(std::string(kExampleFileAt) + ":42:8", "Open at line 42, column 8");
  s += example("~/projectA ~/projectB", "Multi-root workspace");
  s += example(std::string(". ") + kExamplePRURL, "Review a PR with repo tree");
  // Written out because example() puts "zuv" first and this line starts with another program; its
  // spaces are counted by hand to reach the same column.
  s += "  git diff | zuv                                Open piped output in a tab\n";
  s += "\n";
  s += "Docs: ";
  s += kDocsURL;
  // The second line feed leaves an empty line after the address.
  s += "\n\n";
  return s;
}

std::string versionLine(std::string_view version) { return "zuv " + std::string(version) + "\n"; }

}  // namespace zuv::cmd::zuv
